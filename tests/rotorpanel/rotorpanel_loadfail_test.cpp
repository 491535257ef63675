// "Load lib" when the library beside the program is missing, or lacks one
// of the sixteen names: this program is built into a folder of its own with
// no rotorlink.so (EXPECT_FREE_CALLS -1) or with a stand-in that lacks
// azel_stop_rotor (EXPECT_FREE_CALLS 1).
#include "panel_support.h"

#include <QtTest>

class LoadFailTest : public QObject, private ConsoleFixture {
    Q_OBJECT
private slots:
    void loadLibRefused()
    {
        const QString beside = DefaultLibFileName();
        QCOMPARE(QFileInfo(beside).absolutePath(), QCoreApplication::applicationDirPath());
        QCOMPARE(QFileInfo::exists(beside), EXPECT_FREE_CALLS >= 0);
        // Hold the stand-in so its counter can be read after the unload.
        std::unique_ptr<FakeLibrary> fake;
        if (EXPECT_FREE_CALLS >= 0) {
            fake = std::make_unique<FakeLibrary>(beside);
            QVERIFY(fake->IsOpen());
            fake->Reset();
        }

        OpenConsole();
        Press("btnLoad");
        QCOMPARE(prompter.messages, QStringList{"DLL not loaded"});
        QVERIFY(LibHandle == nullptr);
        QVERIFY(Entry.azel_free == nullptr && Entry.azel_new_app_id == nullptr);
        QCOMPARE(Enabled(), QStringList{"acLoadLib"});
        if (fake) {
            QCOMPARE(fake->Calls(F_FREE), EXPECT_FREE_CALLS);
            QCOMPARE(fake->Calls(F_NEW_APP_ID), 0);
        }
        // A second try fails the same way.
        Press("btnLoad");
        QCOMPARE(prompter.messages, QStringList({"DLL not loaded", "DLL not loaded"}));
        if (fake)
            QCOMPARE(fake->Calls(F_FREE), 2 * EXPECT_FREE_CALLS);
        CloseConsole();
    }
};

QTEST_MAIN(LoadFailTest)
#include "rotorpanel_loadfail_test.moc"
