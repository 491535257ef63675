// Loading rotorlink.so at run time: the file name, all-or-nothing binding
// of the sixteen names, and freeing.
#include "mainform.h"
#include "panel_support.h"

#include <QtTest>

#include <unistd.h>

namespace {

// Every slot of the table, as plain pointers, for the invariant checks.
QList<const void *> Slots()
{
#define SLOT_ADDRESS(name) reinterpret_cast<const void *>(Entry.name),
    return {ROTORPANEL_BOUND_EXPORTS(SLOT_ADDRESS)};
#undef SLOT_ADDRESS
}

bool NotLoaded() { return LibHandle == nullptr && Slots().count(nullptr) == 16; }

bool Loaded() { return LibHandle != nullptr && !Slots().contains(nullptr); }

} // namespace

class BindingTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { console::FreeLib(); }

    void defaultNameIsBesideTheProgram()
    {
        // Whatever the current directory and argv[0] say.
        const QString before = QDir::currentPath();
        QVERIFY(chdir("/") == 0);
        const QString name = DefaultLibFileName();
        QVERIFY(chdir(before.toLocal8Bit().constData()) == 0);
        QCOMPARE(name, QCoreApplication::applicationDirPath() + QStringLiteral("/rotorlink.so"));
        QVERIFY(QFileInfo(name).isAbsolute());
    }

    void missingFileLoadsNothing()
    {
        QVERIFY(!LoadLib(QStringLiteral(FAKE_DIR "/no-such-library.so")));
        QVERIFY(NotLoaded());
    }

    void completeLibraryBindsAllSixteen()
    {
        // The stand-in has no elevation-map exports; they are not needed.
        const QString path = FakePath("fake_full");
        QVERIFY(LoadLib(path));
        QVERIFY(Loaded());
        QVERIFY(IsMapped(path));
        void *lib = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
        QCOMPARE(reinterpret_cast<const void *>(Entry.azel_set_all_rotor_angles),
                 dlsym(lib, "azel_set_all_rotor_angles"));
        QCOMPARE(reinterpret_cast<const void *>(Entry.azel_new_app_id), dlsym(lib, "azel_new_app_id"));
        dlclose(lib);
    }

    void loadWhileLoadedDoesNothing()
    {
        QVERIFY(LoadLib(FakePath("fake_full")));
        void *handle = LibHandle;
        const auto bound = Slots();
        QVERIFY(LoadLib(FakePath("fake_without_last")));
        QCOMPARE(LibHandle, handle);
        QCOMPARE(Slots(), bound);
        QVERIFY(!IsMapped(FakePath("fake_without_last")));
    }

    void incompleteLibraryIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("freeCalls");
        QTest::newRow("lacks azel_stop_rotor") << "fake_without_stop_rotor" << 1;
        QTest::newRow("lacks the last name") << "fake_without_last" << 1;
        QTest::newRow("lacks azel_free and more") << "fake_link_only" << 0;
    }
    void incompleteLibraryIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(int, freeCalls);
        const QString path = FakePath(name.toLatin1().constData());
        {
            FakeLibrary fake(path); // keeps the counters readable after the unload
            QVERIFY(fake.IsOpen());
            fake.Reset();
            QVERIFY(!LoadLib(path));
            QVERIFY(NotLoaded());
            QCOMPARE(fake.Calls(F_FREE), freeCalls);
            // No other entry point was called.
            for (int slot = 0; slot < F_COUNT; ++slot)
                if (slot != F_FREE)
                    QCOMPARE(fake.Calls(slot), 0);
        }
        QVERIFY(!IsMapped(path));
    }

    void freeCallsAzelFreeAndUnloads()
    {
        const QString path = FakePath("fake_full");
        int freeCalls = 0;
        {
            FakeLibrary fake(path);
            fake.Reset();
            QVERIFY(LoadLib(path));
            QVERIFY(console::FreeLib());
            freeCalls = fake.Calls(F_FREE);
        }
        QCOMPARE(freeCalls, 1);
        QVERIFY(NotLoaded());
        QVERIFY(!IsMapped(path));
        // Nothing loaded: nothing to call, still true.
        QVERIFY(console::FreeLib());
        QVERIFY(NotLoaded());
    }

    void freeThenLoadBindsAfresh()
    {
        const QString path = FakePath("fake_full");
        QVERIFY(LoadLib(path));
        QVERIFY(console::FreeLib());
        QVERIFY(!IsMapped(path));
        QVERIFY(LoadLib(path));
        QVERIFY(Loaded());
        QVERIFY(IsMapped(path));
    }
};

QTEST_MAIN(BindingTest)
#include "rotorpanel_binding_test.moc"
