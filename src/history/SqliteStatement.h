#pragma once

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QVariant>
#include <sqlite3.h>

// A statement of SQLite's own API on the Qt connection's handle (the same library the Qt
// driver uses): rows stepped without a QVariant per value. Finalised when it goes.
class SqliteStatement {
public:
    SqliteStatement(sqlite3* db, const char* sql) : Db(db) {
        if (!db || sqlite3_prepare_v2(db, sql, -1, &S, nullptr) != SQLITE_OK)
            S = nullptr;
    }
    ~SqliteStatement() { sqlite3_finalize(S); }
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    sqlite3_stmt* get() const { return S; }
    explicit operator bool() const { return S != nullptr; }
    QString error() const {
        return Db ? QString::fromUtf8(sqlite3_errmsg(Db))
                  : QStringLiteral("the history is not open");
    }

    // The open connection's handle, or nullptr.
    static sqlite3* handleOf(const QSqlDatabase& db) {
        const QVariant v = db.driver() ? db.driver()->handle() : QVariant();
        if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
            return nullptr;
        return *static_cast<sqlite3* const*>(v.constData());
    }

private:
    sqlite3* Db = nullptr;
    sqlite3_stmt* S = nullptr;
};
