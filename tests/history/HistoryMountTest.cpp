// Netvigil.db where it cannot be opened or written: a read-only directory and a full disk,
// made as mounts in this test's own mount namespace. Each gives one line and recording goes
// on without effect.

#include "HistoryTestSupport.h"

#include "fixtures/NetnsTopology.h"
#include "history/HistoryRecorder.h"
#include "history/HistoryTexts.h"
#include "support/TestFiles.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <sys/mount.h>

namespace {

// Checks how HistoryRecorder behaves on storage that fails it, using real mounts rather than a
// faked file layer. The tests enter private namespaces, prepare a temporary directory, open a
// recorder on it and count its Problem signals with a QSignalSpy. The two tmpfs tests keep
// recording after the failure to show that the count stays at one. Locals are destroyed in reverse
// order, so the recorder goes first, then the mount, then the directory.
bool mountTmpfs(const QString& dir, unsigned long flags, const char* options) {
    return ::mount("nv-history", QFile::encodeName(dir).constData(), "tmpfs", flags, options) == 0;
}

} // namespace

TEST(HistoryMount, AReadOnlyDirectoryGivesOneLine) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
    QTemporaryDir dir;
    // A read-only mount refuses writes even to a privileged process, which permission bits on the
    // directory would not.
    ASSERT_TRUE(mountTmpfs(dir.path(), MS_RDONLY, "size=1m"));
    const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(dir.path()).constData()); });

    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    historytest::openAndWait(recorder);
    // Must stop the test on a mismatch, since the next line indexes the first signal.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0][0].toString().startsWith(HistoryTexts::kOpenFailed))
        << problems[0][0].toString().toStdString();
    EXPECT_FALSE(recorder.available());
    // Each round waits for its own flush, so the recorder gets three separate chances to repeat
    // the line.
    for (int i = 0; i < 3; ++i) {
        recorder.recordEcho(historytest::ok(historytest::kT0 + i, 1));
        recorder.recordEvent(LinkEvent::LinkDown, "10.0.0.1");
        recorder.flushAndWait();
    }
    EXPECT_EQ(problems.size(), 1);
}

TEST(HistoryMount, AFullDiskGivesOneLineAndWritesResumeWhenThereIsRoom) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(mountTmpfs(dir.path(), 0, "size=256k"));
    const auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(dir.path()).constData()); });

    HistoryRecorder recorder(dir.filePath(HistoryTexts::kFileName), {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    historytest::openAndWait(recorder);
    ASSERT_TRUE(recorder.available());
    ASSERT_EQ(problems.size(), 0);
    // Fill the disk beside the database.
    QFile filler(dir.filePath("filler"));
    ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // The flush pushes each block out of QFile's buffer, so a full disk shows up here. 256k holds
    // at most 64 blocks of 4096 bytes, so the loop soon ends.
    while (filler.write(block) == block.size() && filler.flush()) {
    }
    qint64 t = historytest::kT0;
    // The database may still have room in space it already holds, so up to 20 batches of 500
    // echoes are tried, ending at the first problem.
    for (int batch = 0; batch < 20 && problems.isEmpty(); ++batch) {
        for (int i = 0; i < 500; ++i)
            recorder.recordEcho(historytest::ok(t += 1000, 1));
        recorder.flushAndWait();
    }
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0][0].toString().startsWith(HistoryTexts::kWriteFailed))
        << problems[0][0].toString().toStdString();
    for (int i = 0; i < 3; ++i) {
        recorder.recordEcho(historytest::ok(t += 1000, 1));
        recorder.flushAndWait();
    }
    EXPECT_EQ(problems.size(), 1);

    // Room again: what was held is written.
    filler.close();
    // The file must be closed first: an unlinked file keeps its blocks while a descriptor is open.
    filler.remove();
    recorder.recordEcho(historytest::ok(t += 1000, 1));
    recorder.flushAndWait();
    EXPECT_EQ(problems.size(), 1);
    // The greatest key, divided by 1000, equals t only if the echo recorded after the filler went
    // was stored.
    EXPECT_EQ(historytest::count(recorder.database(), "SELECT max(key) / 1000 FROM echoes"), t);
}

// A damaged file that cannot be moved (here a mount point: rename gives EBUSY) is left as it
// is, never deleted, and the line does not claim it was kept.
TEST(HistoryMount, ADamagedFileThatCannotBeMovedIsLeftAndNotSaidKept) {
    NV_REQUIRE_PRIVILEGED();
    QString error;
    ASSERT_TRUE(nvtest::enterPrivateNamespaces(&error)) << error.toStdString();
    QTemporaryDir dir;
    const QString file = dir.filePath(HistoryTexts::kFileName);
    const QByteArray garbage = QByteArray("not a database at all\n").repeated(100);
    testfs::write(file, garbage);
    const QByteArray path = QFile::encodeName(file);
    // Binding the file onto itself makes it a mount point while its content stays readable at the
    // same path.
    ASSERT_EQ(::mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr), 0);
    const auto unmount = qScopeGuard([&] { ::umount(path.constData()); });

    HistoryRecorder recorder(file, {});
    QSignalSpy problems(&recorder, &HistoryRecorder::Problem);
    historytest::openAndWait(recorder);
    ASSERT_EQ(problems.size(), 1);
    const QString line = problems[0][0].toString();
    EXPECT_TRUE(line.startsWith(HistoryTexts::kOpenFailed)) << line.toStdString();
    EXPECT_TRUE(line.contains("could not be kept aside")) << line.toStdString();
    EXPECT_FALSE(recorder.available());
    EXPECT_EQ(testfs::read(file), garbage);
    EXPECT_FALSE(QFile::exists(file + ".bad"));
}
