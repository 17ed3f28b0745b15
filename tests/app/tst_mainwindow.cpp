// The main window: its icons, sub-windows and the "Finestre" menu, closing,
// layout persistence, tray, about box, publication of catalog changes, the
// deferred start-up step, the login dialog, and the event log (level filter
// and icons, entry format, cap, copy, save, clear).

#include "aboutdialog.h"
#include "apptestsupport.h"
#include "common/dialogfacade.h"
#include "login.h"
#include "mainwindow.h"
#include "resources/v2resources.h"
#include "serviceaccess.h"
#include "settings/appsettings.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace
{

QMdiArea *mdiArea(const MainWindow &window)
{
    return window.findChild<QMdiArea *>(QStringLiteral("mdiArea"));
}

QAction *action(const MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// Entries of "Finestre" that stand for sub-windows.
QStringList windowEntries(const MainWindow &window)
{
    QStringList texts;
    const auto *menu = window.findChild<QMenu *>(QStringLiteral("menuFinestre"));
    for (QAction *entry : menu->actions()) {
        if (entry->isCheckable())
            texts << entry->text();
    }
    return texts;
}

QWidget *makeDialog(QWidget *parent, const QString &title, int *created = nullptr)
{
    auto *dialog = new QDialog(parent);
    dialog->setWindowTitle(title);
    if (created)
        ++*created;
    return dialog;
}

// A window that refuses to close, like an edit dialog with unsaved changes.
class StubbornWidget : public QWidget
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

using Vendra2Commons::LogType;

// The event log of a window, its entries without their time stamps, and
// its buttons.
struct Registro {
    MainWindow &window;
    QListWidget *log = window.findChild<QListWidget *>(QStringLiteral("lwLog"));

    void add(LogType type, const QString &text) { window.on_logEvent(type, text); }
    void click(const char *button)
    {
        window.findChild<QToolButton *>(QLatin1String(button))->click();
    }
    QStringList messages() const
    {
        QStringList texts;
        for (const QString &text : apptest::logTexts(window))
            texts << text.mid(QStringLiteral("hh:mm:ss - ").size());
        return texts;
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        apptest::useCredentials("admin", "admin");
        apptest::removeLocalSetting(QStringLiteral("MainWindowGeometry"));
        apptest::removeLocalSetting(QStringLiteral("MainWindowState"));
        DialogFacade::setScripted(true);
    }

    // Every on_<object>_<signal> slot must find its widget; handlers wired by
    // hand must not be left for the automatic connection to complain about.
    void everySlotNamedAfterAWidgetConnects()
    {
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
        {
            MainWindow window;
        }
        qInstallMessageHandler(previous);
        QCOMPARE(messages.filter(QStringLiteral("connectSlotsByName")), QStringList());
    }

    // One sub-window per title; "Finestre" lists them, the first nine with
    // an accelerator, and choosing an entry activates its window.
    void subWindowsAndTheirMenu()
    {
        MainWindow window;
        window.show();
        int created = 0;
        auto create = [&created](QWidget *parent) {
            return makeDialog(parent, QStringLiteral("Finestra 1"), &created);
        };
        QMdiSubWindow *first = window.openSubWindow(QStringLiteral("Finestra 1"), create);
        for (int i = 2; i <= 10; ++i)
            window.addSubWindow(makeDialog(nullptr, QStringLiteral("Finestra %1").arg(i)));
        QCOMPARE(window.openSubWindow(QStringLiteral("Finestra 1"), create), first);
        QCOMPARE(created, 1); // nothing built for a window already open
        QCOMPARE(mdiArea(window)->currentSubWindow(), first);
        QPointer<QWidget> duplicate = makeDialog(nullptr, QStringLiteral("Finestra 2"));
        window.addSubWindow(duplicate);
        QVERIFY(duplicate.isNull());

        const QStringList entries = windowEntries(window);
        QCOMPARE(entries.size(), 10);
        QCOMPARE(entries.at(8), QStringLiteral("&9 Finestra 9"));
        QCOMPARE(entries.at(9), QStringLiteral("10 Finestra 10"));
        const auto *menu = window.findChild<QMenu *>(QStringLiteral("menuFinestre"));
        for (QAction *entry : menu->actions()) {
            if (entry->text() == QLatin1String("&3 Finestra 3"))
                entry->trigger();
        }
        QCOMPARE(mdiArea(window)->currentSubWindow()->widget()->windowTitle(),
            QStringLiteral("Finestra 3"));

        first->close();
        QTRY_COMPARE(windowEntries(window).size(), 9);
        QVERIFY(window.findSubWindow(QStringLiteral("Finestra 1")) == nullptr);
    }

    void closingAsksWhileReceptionIsOn()
    {
        MainWindow window;
        window.show();
        QAction *reception = action(window, "actionAbilita_ricezione_ordini");
        reception->setChecked(true);

        DialogFacade::pushAnswer(QMessageBox::No);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(reception->isChecked());
        const DialogFacade::Shown box = DialogFacade::lastShown();
        QCOMPARE(box.icon, DialogFacade::Icon::Warning);
        QCOMPARE(box.title, QStringLiteral("Esci"));
        QVERIFY(box.text.contains(QStringLiteral("non sarà possibile ricevere altri ordini")));
        QCOMPARE(box.defaultButton, 1);

        DialogFacade::pushAnswer(QMessageBox::Yes);
        QVERIFY(window.close());
    }

    void aSubWindowRefusingToCloseKeepsTheProgram()
    {
        MainWindow window;
        window.show();
        auto *stubborn = new StubbornWidget;
        stubborn->setWindowTitle(QStringLiteral("Modifiche non salvate"));
        window.addSubWindow(stubborn);
        window.addSubWindow(makeDialog(nullptr, QStringLiteral("Elenco")));

        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(DialogFacade::shown().isEmpty()); // reception off: no question
        QCOMPARE(mdiArea(window)->subWindowList().size(), 1);
    }

    void layoutIsRestoredAtTheNextRun()
    {
        QRect geometry;
        {
            MainWindow window;
            window.show();
            window.setGeometry(40, 50, 900, 640);
            window.findChild<QToolBar *>(QStringLiteral("toolBar"))->hide();
            window.findChild<QDockWidget *>(QStringLiteral("dockOrdiniDaEvadere"))->hide();
            geometry = window.geometry();
            QVERIFY(window.close());
        }
        MainWindow next;
        next.show();
        QCOMPARE(next.geometry().size(), geometry.size());
        QVERIFY(next.findChild<QToolBar *>(QStringLiteral("toolBar"))->isHidden());
        QVERIFY(next.findChild<QDockWidget *>(QStringLiteral("dockOrdiniDaEvadere"))->isHidden());
        QVERIFY(!next.findChild<QDockWidget *>(QStringLiteral("dockLog"))->isHidden());
    }

    void trayIconRestoresAndHides()
    {
        MainWindow window;
        window.show();
        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        QVERIFY(!tray->isVisible());

        action(window, "actionMinimizeToTrayToolbar")->trigger();
        QVERIFY(window.isHidden());
        QVERIFY(tray->isVisible());

        emit tray->activated(QSystemTrayIcon::Context); // only the menu opens
        emit tray->activated(QSystemTrayIcon::MiddleClick);
        QVERIFY(window.isHidden());
        QVERIFY(tray->isVisible());

        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible());
        QVERIFY(!tray->isVisible());

        emit tray->activated(QSystemTrayIcon::Trigger);
        QVERIFY(window.isHidden());
        QVERIFY(tray->isVisible());
        window.slotTrayClosed();
        QVERIFY(window.isVisible());
    }

    void aboutFromTheTrayDoesNotEndTheProgram()
    {
        MainWindow window;
        window.show();
        action(window, "actionMinimizeToTrayToolbar")->trigger();
        QVERIFY(window.isHidden());

        QString info;
        apptest::ModalWatcher watcher([&](QDialog *dialog) {
            info = dialog->findChild<QLabel *>(QStringLiteral("labelInfo"))->text();
            dialog->reject();
        });
        QAction *about = window.findChild<QSystemTrayIcon *>()->contextMenu()->actions().at(2);
        QTimer::singleShot(0, about, [about] {
            about->trigger();
            QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(77); });
        });
        // A real event loop: only inside it does closing the last window end the program.
        QCOMPARE(qApp->exec(), 77);
        QCOMPARE(info, QStringLiteral("Server: ") + QString::fromUtf8(serviceEndpoint()));
        QVERIFY(window.isHidden());
    }

    void endpointIsShownWithoutItsPassword()
    {
        QCOMPARE(endpointWithoutPassword(QStringLiteral("postgresql://lab:s3gr3ta@db.lab:5432/v2")),
            QStringLiteral("postgresql://lab@db.lab:5432/v2"));
        QCOMPARE(endpointWithoutPassword(QStringLiteral("postgresql://lab@db.lab/v2")),
            QStringLiteral("postgresql://lab@db.lab/v2"));
        QCOMPARE(endpointWithoutPassword(QStringLiteral("sqlite:/home/lab/a b/v2.db")),
            QStringLiteral("sqlite:/home/lab/a b/v2.db"));
    }

    void publishUpdateTellsTheOutcome()
    {
        MainWindow window;
        DialogFacade::pushAnswer(1); // "No": nothing happens
        action(window, "actionPubblica_aggiornamento")->trigger();
        QCOMPARE(DialogFacade::shown().size(), 1);
        QVERIFY(
            DialogFacade::lastShown().text.contains(QStringLiteral("Eseguire l'aggiornamento")));

        DialogFacade::clearShown();
        DialogFacade::pushAnswer(0);
        action(window, "actionPubblica_aggiornamento")->trigger();
        QCOMPARE(DialogFacade::shown().size(), 2);
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Information);
        QVERIFY(DialogFacade::lastShown().text.contains(QStringLiteral("con successo")));
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // Refused by the service: logged as a warning and shown with the service's reason.
        DialogFacade::clearShown();
        appSettings().logLevel = 7;
        appSettings().wsPassword = "sbagliata";
        DialogFacade::pushAnswer(0);
        action(window, "actionPubblica_aggiornamento")->trigger();
        const DialogFacade::Shown box = DialogFacade::lastShown();
        QCOMPARE(box.icon, DialogFacade::Icon::Warning);
        QCOMPARE(box.title, QStringLiteral("Pubblica Aggiornamento"));
        const QString prefix
            = QStringLiteral("Impossibile pubblicare l'aggiornamento ai dati del servizio.\r\n");
        QVERIFY2(
            box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
        QVERIFY(!box.hadParent);
        const QStringList log = apptest::logTexts(window);
        QVERIFY(!log.isEmpty());
        QVERIFY(log.last().endsWith(QStringLiteral(" - ") + box.text));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    void deferredStepAsksForLoginOnlyWithSeveralOperators()
    {
        // One operator: no login, start-up goes on.
        {
            apptest::ModalWatcher watcher;
            MainWindow window;
            QTRY_VERIFY(apptest::logTexts(window).join('\n').contains(
                QStringLiteral("Impostato EndPoint: ") + QString::fromUtf8(serviceEndpoint())));
            QVERIFY(watcher.seen().isEmpty());
        }
        // Two operators: the login is asked and passed.
        const int second = apptest::addOperator(QStringLiteral("secondo"), QStringLiteral("pw2"));
        QVERIFY(second > 0);
        {
            apptest::ModalWatcher watcher(
                apptest::answerLogin(QStringLiteral("secondo"), QStringLiteral("pw2")));
            MainWindow window;
            QTRY_VERIFY(apptest::logTexts(window).join('\n').contains("Impostato EndPoint: "));
            QCOMPARE(watcher.seen(), QStringList() << QStringLiteral("login"));
            // The program keeps working with the credentials of its settings.
            QCOMPARE(appSettings().wsUsername, QByteArray("admin"));
        }
        // The operator list cannot be read (wrong stored password): no login.
        {
            apptest::useCredentials("admin", "sbagliata");
            apptest::ModalWatcher watcher;
            MainWindow window;
            QTRY_VERIFY(apptest::logTexts(window).join('\n').contains("Impostato EndPoint: "));
            QVERIFY(watcher.seen().isEmpty());
        }
        apptest::removeOperator(second);
    }

    void loginChecksCredentialsWithoutKeepingThem()
    {
        apptest::useCredentials("admin", "admin");
        login dialog;
        QCOMPARE(
            dialog.findChild<QLineEdit *>("lineEditPassword")->echoMode(), QLineEdit::Password);
        auto *username = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditUsername"));
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPassword"));
        auto *loginButton = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonLogin"));
        dialog.show();

        username->setText(QStringLiteral("admin"));
        password->setText(QStringLiteral("errata"));
        loginButton->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Warning);
        QCOMPARE(DialogFacade::lastShown().title, QStringLiteral("Login fallito"));
        QVERIFY(DialogFacade::lastShown().hadParent);
        QCOMPARE(appSettings().wsUsername, QByteArray("admin"));
        QCOMPARE(appSettings().wsPassword, QByteArray("admin"));
        QVERIFY(dialog.cursor().shape() != Qt::WaitCursor);

        // Right credentials, while the settings hold others: those stay in use.
        apptest::useCredentials("admin", "locale");
        username->setText(QStringLiteral("admin"));
        password->setText(QStringLiteral("admin"));
        DialogFacade::clearShown();
        loginButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(DialogFacade::shown().isEmpty());
        QCOMPARE(appSettings().wsPassword, QByteArray("locale"));
        QCOMPARE(serviceAccess()->WsPassword, std::string("locale"));

        login other;
        other.show();
        other.findChild<QPushButton *>(QStringLiteral("pushButtonExit"))->click();
        QCOMPARE(other.result(), int(QDialog::Rejected));
        QVERIFY(!other.isVisible());
    }

    void levelFiltersTypesAndSetsIcons_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Nulla") << 0 << QStringList({ "altro" });
        QTest::newRow("Solo Avvisi") << 1 << QStringList({ "avviso", "altro" });
        QTest::newRow("Solo Avvisi ed Errori") << 5 << QStringList({ "avviso", "errore", "altro" });
        QTest::newRow("Tutto") << 7 << QStringList({ "avviso", "informazione", "errore", "altro" });
        QTest::newRow("Solo informazioni") << 2 << QStringList({ "informazione", "altro" });
    }

    void levelFiltersTypesAndSetsIcons()
    {
        QFETCH(int, level);
        QFETCH(QStringList, expected);
        MainWindow window;
        Registro r { window };
        appSettings().logLevel = level;
        r.add(Vendra2Commons::Warning, QStringLiteral("avviso"));
        r.add(Vendra2Commons::Information, QStringLiteral("informazione"));
        r.add(Vendra2Commons::Error, QStringLiteral("errore"));
        r.add(static_cast<LogType>(9), QStringLiteral("altro")); // never filtered
        QCOMPARE(r.messages(), expected);
        for (int i = 0; i < r.log->count(); ++i) {
            const QListWidgetItem *item = r.log->item(i);
            const bool other = item->text().endsWith(QLatin1String("altro"));
            QCOMPARE(item->icon().isNull(), other);
            QVERIFY(other || !item->icon().pixmap(16).isNull());
        }
    }

    void entryStartsWith24HourTime()
    {
        MainWindow window;
        Registro r { window };
        appSettings().logLevel = 7;
        r.add(Vendra2Commons::Error, QStringLiteral("riga uno\r\nriga due"));
        const QString text = r.log->item(0)->text();
        const QRegularExpression format(
            QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d - riga uno\r\nriga due$"));
        QVERIFY2(format.match(text).hasMatch(), qPrintable(text));
        const QTime stamp = QTime::fromString(text.left(8), QStringLiteral("hh:mm:ss"));
        QVERIFY(qAbs(stamp.secsTo(QTime::currentTime())) < 5
            || qAbs(stamp.secsTo(QTime::currentTime())) > 86390); // around midnight
        QCOMPARE(r.log->currentRow(), -1);
    }

    // The oldest entry goes, one per addition, so a lowered cap does not
    // shrink the log at once.
    void capRemovesTheOldestEntryPerAddition()
    {
        MainWindow window;
        Registro r { window };
        appSettings().logLevel = 7;
        appSettings().maxLogCount = 10;
        for (int i = 1; i <= 10; ++i)
            r.add(Vendra2Commons::Warning, QString::number(i));
        appSettings().maxLogCount = 3;
        r.add(Vendra2Commons::Warning, QStringLiteral("11"));
        QCOMPARE(r.log->count(), 10);
        QCOMPARE(r.messages().first(), QStringLiteral("2"));

        r.click("tbLogSvuota");
        for (int i = 1; i <= 5; ++i)
            r.add(Vendra2Commons::Warning, QString::number(i));
        QCOMPARE(r.messages(), QStringList({ "3", "4", "5" }));
    }

    // Copy puts every entry on the clipboard; save writes them whole to the
    // chosen file, or says why it could not.
    void copyAndSave()
    {
        MainWindow window;
        Registro r { window };
        appSettings().logLevel = 7;
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("prima"));
        r.click("tbLogCopia");
        QCOMPARE(clipboard->text(), QStringLiteral("prima")); // empty log: unchanged
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registro.txt"));
        DialogFacade::pushFile(path);
        r.click("tbLogSalva");
        QVERIFY(!QFile::exists(path)); // empty log: no file

        r.add(Vendra2Commons::Warning, QStringLiteral("uno"));
        r.add(Vendra2Commons::Error, QStringLiteral("due"));
        r.click("tbLogCopia");
        const QString all = apptest::logTexts(window).join(QLatin1Char('\n'));
        QCOMPARE(clipboard->text(), all);
        QVERIFY(all.contains(QLatin1String(" - uno\n")));

        DialogFacade::pushFile(QString()); // cancelled
        r.click("tbLogSalva");
        QVERIFY(!QFile::exists(path));
        // An existing file is overwritten; no separator after the last entry.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(500, 'x'));
        old.close();
        DialogFacade::pushFile(path);
        r.click("tbLogSalva");
        QCOMPARE(QString::fromLocal8Bit(readFile(path)), all);

        // A folder that does not exist: nothing written, the failure reported, log intact.
        DialogFacade::clearShown();
        DialogFacade::pushFile(dir.filePath(QStringLiteral("manca/registro.txt")));
        r.click("tbLogSalva");
        QCOMPARE(DialogFacade::shown().size(), 2);
        QVERIFY(DialogFacade::lastShown().text.startsWith(
            QStringLiteral("Impossibile salvare il registro eventi:\r\n")));
        QCOMPARE(r.log->count(), 2);
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }
};

APP_TEST_MAIN(MainWindowTest, QApplication)

#include "tst_mainwindow.moc"
