// The paths kept in Netvigil.db: written with their hops, read back per target in order, and a
// file of an earlier schema gaining what it lacks with its rows kept.
#include "HistoryTestSupport.h"

#include <QTemporaryDir>

using namespace historytest;

namespace {

// Reached is derived as the opposite of outage, so a path built here can't be both. ChangedAtHop
// keeps the default of PathRecord unless the caller sets it afterwards. Each hop is an address and
// a round trip in microseconds, with {"", -1} for a silent one.
PathRecord path(qint64 t, const QString& target, bool outage, QVector<PathHopRecord> hops) {
    PathRecord p;
    p.TimeMs = t;
    p.Target = target;
    p.Outage = outage;
    p.Reached = !outage;
    p.Hops = std::move(hops);
    return p;
}

TEST(PathHistory, PathsAndTheirSilentHopsComeBackPerTargetInOrder) {
    QTemporaryDir dir;
    HistoryDatabase db;
    ASSERT_EQ(db.open(dir.filePath(HistoryTexts::kFileName)), "");
    PathRecord good = path(kT0, "10.0.0.9", false,
                           {{"10.1.0.1", 310}, {"", -1}, {"10.1.2.1", 950}, {"10.0.0.9", 1200}});
    good.ChangedAtHop = 3;
    const PathRecord outage = path(kT0 + 60000, "10.0.0.9", true, {{"10.1.0.1", 300}});
    const PathRecord other = path(kT0 + 1000, "10.0.0.7", false, {{"10.1.0.1", 280}});
    // The later path is handed over first, and another target's path lies between the two in time,
    // so neither insertion order nor a missing target filter would pass the checks below.
    ASSERT_EQ(db.write({}, {}, {}, {outage, good, other}), "");

    const QVector<PathRecord> kept = db.paths("10.0.0.9", 0, 10);
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].TimeMs, kT0);
    EXPECT_FALSE(kept[0].Outage);
    EXPECT_TRUE(kept[0].Reached);
    EXPECT_EQ(kept[0].ChangedAtHop, 3);
    ASSERT_EQ(kept[0].Hops.size(), 4);
    EXPECT_EQ(kept[0].Hops[1].Address, "");
    EXPECT_EQ(kept[0].Hops[1].RoundTripUs, -1);
    EXPECT_EQ(kept[0].Hops[2].Address, "10.1.2.1");
    EXPECT_EQ(kept[0].Hops[2].RoundTripUs, 950);
    EXPECT_TRUE(kept[1].Outage);
    EXPECT_EQ(kept[1].ChangedAtHop, 0);
    // The second argument is a lower time bound: from kT0 + 1 the path at kT0 drops out and the
    // outage a minute later remains.
    EXPECT_EQ(db.paths("10.0.0.9", kT0 + 1, 10).size(), 1);
    EXPECT_EQ(db.paths("10.0.0.9", 0, 1).size(), 1);
}

// The files of the versions before the path tables: version 6, and the two that version 7 has
// meant (the events index without the paths, or the paths without the index).
struct EarlierFile {
    const char* name;
    int version;
    bool keepsIndex;
    bool keepsPaths;
};

class PathHistoryEarlier : public ::testing::TestWithParam<EarlierFile> {};

// Builds the earlier file by cutting down one of the current schema, then opens it again. The
// inner scope closes the first connection before that, so the second open meets the file as an
// earlier version left it.
TEST_P(PathHistoryEarlier, GainsWhatItLacksAndKeepsItsRows) {
    const EarlierFile e = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    {
        HistoryDatabase db;
        ASSERT_EQ(db.open(file), "");
        ASSERT_EQ(
            db.write({ok(kT0, 5)}, {}, {}, {path(kT0, "10.0.0.9", false, {{"10.1.0.1", 300}})}),
            "");
        QSqlQuery q(db.connection());
        if (!e.keepsPaths) {
            ASSERT_TRUE(q.exec("DROP TABLE path_hops"));
            ASSERT_TRUE(q.exec("DROP TABLE paths"));
        }
        if (!e.keepsIndex) {
            ASSERT_TRUE(q.exec("DROP INDEX events_target"));
        }
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA user_version = %1").arg(e.version)));
    }
    HistoryDatabase db;
    ASSERT_EQ(db.open(file), "");
    EXPECT_EQ(db.schemaVersion(), HistoryDatabase::kSchemaVersion);
    EXPECT_EQ(count(db, "SELECT count(*) FROM echoes"), 1);
    EXPECT_EQ(count(db, "SELECT count(*) FROM sqlite_master WHERE name = 'events_target'"), 1);
    // A path with no hops at all is valid too. Writing it shows that the tables work after the
    // upgrade, whether they were kept or made again.
    ASSERT_EQ(db.write({}, {}, {}, {path(kT0 + 1000, "10.0.0.9", true, {})}), "");
    EXPECT_EQ(db.paths("10.0.0.9", 0, 10).size(), e.keepsPaths ? 2 : 1);
}

// Two cases share version 7 with different contents, so an upgrade that went by the number alone
// would leave one of them without its index or its path tables.
INSTANTIATE_TEST_SUITE_P(Files, PathHistoryEarlier,
                         ::testing::Values(EarlierFile{"Version6", 6, false, false},
                                           EarlierFile{"Version7WithTheIndex", 7, true, false},
                                           EarlierFile{"Version7WithThePaths", 7, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
