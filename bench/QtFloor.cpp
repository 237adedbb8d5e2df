// The floor under netvigild's memory: an event loop that does nothing, linked to the same Qt
// libraries (Core, Network, Sql, HTTP Server). daemon_vs_window.py runs it beside the two
// programs and ends it with SIGTERM; its memory is the peer of netvigild's (what any program on
// these libraries holds), not a benchmark of its own.
#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTcpServer>

#include <tuple>

namespace {

// Named so that the linker keeps each library, never called.
[[maybe_unused]] const volatile auto kKeep =
    std::make_tuple(&QTcpServer::staticMetaObject, &QSqlDatabase::isDriverAvailable,
                    &QAbstractHttpServer::staticMetaObject);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return app.exec();
}
