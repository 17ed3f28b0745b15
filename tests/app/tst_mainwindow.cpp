// The main window: sub-windows and the "Finestre" menu, closing, tray and
// about box, publication of catalog changes, the
// deferred start-up step, the login dialog, and the event log (level filter
// and icons, entry format, cap, copy, save).

#include "aboutdialog.h"
#include "apptestsupport.h"
#include "common/dialogfacade.h"
#include "login.h"
#include "mainwindow.h"
#include "resources/v2resources.h"
#include "serviceaccess.h"
#include "servizioprova.h"
#include "settings/appsettings.h"

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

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
QList<QAction *> windowEntries(const MainWindow &window)
{
    QList<QAction *> entries = window.findChild<QMenu *>(QStringLiteral("menuFinestre"))->actions();
    entries.erase(std::remove_if(
                      entries.begin(), entries.end(), [](QAction *a) { return !a->isCheckable(); }),
        entries.end());
    return entries;
}

QWidget *makeDialog(const QString &title)
{
    auto *dialog = new QDialog;
    dialog->setWindowTitle(title);
    return dialog;
}

// A window that refuses to close, like an edit dialog with unsaved changes.
class StubbornWidget : public QWidget
{
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override { event->setAccepted(!refuse); }
};

// The event log of a window: its entries without their time stamps, and
// its buttons.
struct Registro {
    MainWindow &window;
    QListWidget *log = window.findChild<QListWidget *>(QStringLiteral("lwLog"));

    void add(Vendra2Commons::LogType type, const QString &text) { window.on_logEvent(type, text); }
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

// Runs the deferred start-up step of a new window; the dialogs it opened.
QStringList deferredStepDialogs(std::function<void(QDialog *)> answer = {})
{
    apptest::ModalWatcher watcher(std::move(answer));
    MainWindow window;
    if (!QTest::qWaitFor(
            [&] { return apptest::logTexts(window).join('\n').contains("Impostato EndPoint: "); },
            5000))
        return { QStringLiteral("no deferred step") };
    return watcher.seen();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        v2test::ServizioProva::usaCredenziali("admin", "admin");
        QSettings().remove(QStringLiteral("MainWindowGeometry"));
        QSettings().remove(QStringLiteral("MainWindowState"));
        appSettings().logLevel = 7;
        DialogFacade::setScripted(true);
    }

    // Every on_<object>_<signal> slot must find its widget; handlers wired by
    // hand must not be left for the automatic connection to complain about.
    void everySlotNamedAfterAWidgetConnects()
    {
        static QStringList messages;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
        {
            MainWindow window;
        }
        qInstallMessageHandler(previous);
        QCOMPARE(messages.filter(QStringLiteral("connectSlotsByName")), QStringList());
    }

    // One sub-window per title; "Finestre" lists them, and choosing an entry
    // activates its window.
    void subWindowsAndTheirMenu()
    {
        MainWindow window;
        window.show();
        int created = 0;
        auto create = [&created](QWidget *) {
            ++created;
            return makeDialog(QStringLiteral("Finestra 1"));
        };
        QMdiSubWindow *first = window.openSubWindow(QStringLiteral("Finestra 1"), create);
        for (int i = 2; i <= 10; ++i)
            window.addSubWindow(makeDialog(QStringLiteral("Finestra %1").arg(i)));
        QCOMPARE(window.openSubWindow(QStringLiteral("Finestra 1"), create), first);
        QCOMPARE(created, 1); // nothing built for a window already open
        QCOMPARE(mdiArea(window)->currentSubWindow(), first);
        QPointer<QWidget> duplicate = makeDialog(QStringLiteral("Finestra 2"));
        window.addSubWindow(duplicate);
        QVERIFY(duplicate.isNull());

        const QList<QAction *> entries = windowEntries(window);
        QCOMPARE(entries.size(), 10);
        entries.at(2)->trigger();
        QCOMPARE(mdiArea(window)->currentSubWindow()->widget()->windowTitle(),
            QStringLiteral("Finestra 3"));

        first->close();
        QTRY_COMPARE(windowEntries(window).size(), 9);
        QVERIFY(window.findSubWindow(QStringLiteral("Finestra 1")) == nullptr);
    }

    void closing()
    {
        MainWindow window;
        window.show();
        // A sub-window that refuses to close keeps the program, unasked.
        auto *stubborn = new StubbornWidget;
        stubborn->setWindowTitle(QStringLiteral("Modifiche non salvate"));
        window.addSubWindow(stubborn);
        window.addSubWindow(makeDialog(QStringLiteral("Elenco")));
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(DialogFacade::shown().isEmpty());
        QCOMPARE(mdiArea(window)->subWindowList().size(), 1);
        stubborn->refuse = false;

        // With reception on the operator is asked; "No" (the default) keeps it.
        QAction *reception = action(window, "actionAbilita_ricezione_ordini");
        reception->setChecked(true);
        DialogFacade::pushAnswer(QMessageBox::No);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible() && reception->isChecked());
        const DialogFacade::Shown box = DialogFacade::lastShown();
        QCOMPARE(box.icon, DialogFacade::Icon::Warning);
        QVERIFY(box.text.contains(QStringLiteral("non sarà possibile ricevere altri ordini")));
        QCOMPARE(box.defaultButton, 1);
        DialogFacade::pushAnswer(QMessageBox::Yes);
        QVERIFY(window.close());
    }

    // Minimized to the tray, the window comes back on a double click or a
    // click (a second click hides it), not on the context menu or a middle
    // click; the about box opened from the tray does not end the program.
    void tray()
    {
        MainWindow window;
        window.show();
        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(!tray->isVisible());
        action(window, "actionMinimizeToTrayToolbar")->trigger();
        const QList<QPair<QSystemTrayIcon::ActivationReason, bool>> steps {
            { QSystemTrayIcon::Context, false }, { QSystemTrayIcon::MiddleClick, false },
            { QSystemTrayIcon::DoubleClick, true }, { QSystemTrayIcon::Trigger, false }
        };
        for (const auto &step : steps) {
            emit tray->activated(step.first);
            QCOMPARE(window.isVisible(), step.second);
            QCOMPARE(tray->isVisible(), !step.second);
        }

        QString info;
        apptest::ModalWatcher watcher([&](QDialog *dialog) {
            info = dialog->findChild<QLabel *>(QStringLiteral("labelInfo"))->text();
            dialog->reject();
        });
        QAction *about = tray->contextMenu()->actions().at(2);
        QTimer::singleShot(0, about, [about] {
            about->trigger();
            QTimer::singleShot(300, qApp, [] { QCoreApplication::exit(77); });
        });
        // A real event loop: only inside it does closing the last window end the program.
        QCOMPARE(qApp->exec(), 77);
        QCOMPARE(info, QStringLiteral("Server: ") + QString::fromUtf8(serviceEndpoint()));
        QVERIFY(window.isHidden());
        window.slotTrayClosed();
        QVERIFY(window.isVisible());
    }

    void endpointIsShownWithoutItsPassword()
    {
        QCOMPARE(endpointWithoutPassword(QStringLiteral("postgresql://lab:s3gr3ta@db.lab:5432/v2")),
            QStringLiteral("postgresql://lab@db.lab:5432/v2"));
        QCOMPARE(endpointWithoutPassword(QStringLiteral("sqlite:/home/lab/a b/v2.db")),
            QStringLiteral("sqlite:/home/lab/a b/v2.db"));
    }

    void publishUpdateTellsTheOutcome()
    {
        MainWindow window;
        DialogFacade::pushAnswer(1); // "No": nothing happens
        action(window, "actionPubblica_aggiornamento")->trigger();
        QCOMPARE(DialogFacade::shown().size(), 1);

        DialogFacade::clearShown();
        DialogFacade::pushAnswer(0);
        action(window, "actionPubblica_aggiornamento")->trigger();
        QCOMPARE(DialogFacade::shown().size(), 2);
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Information);

        // Refused by the service: logged as a warning and shown with the service's reason.
        appSettings().wsPassword = "sbagliata";
        DialogFacade::pushAnswer(0);
        action(window, "actionPubblica_aggiornamento")->trigger();
        const DialogFacade::Shown box = DialogFacade::lastShown();
        QCOMPARE(box.icon, DialogFacade::Icon::Warning);
        const QString prefix
            = QStringLiteral("Impossibile pubblicare l'aggiornamento ai dati del servizio.\r\n");
        QVERIFY2(
            box.text.startsWith(prefix) && box.text.size() > prefix.size(), qPrintable(box.text));
        QVERIFY(apptest::logTexts(window).last().endsWith(QStringLiteral(" - ") + box.text));
        QVERIFY(QApplication::overrideCursor() == nullptr);
    }

    // Login only with several operators, and only when their list can be read.
    void deferredStepAsksForLoginOnlyWithSeveralOperators()
    {
        QCOMPARE(deferredStepDialogs(), QStringList());
        const int second = apptest::addOperator(QStringLiteral("secondo"), QStringLiteral("pw2"));
        QCOMPARE(deferredStepDialogs(
                     apptest::answerLogin(QStringLiteral("secondo"), QStringLiteral("pw2"))),
            QStringList { QStringLiteral("login") });
        // The program keeps working with the credentials of its settings.
        QCOMPARE(appSettings().wsUsername, QByteArray("admin"));
        v2test::ServizioProva::usaCredenziali("admin", "sbagliata");
        QCOMPARE(deferredStepDialogs(), QStringList());
        apptest::removeOperator(second);
    }

    void loginChecksCredentialsWithoutKeepingThem()
    {
        login dialog;
        auto *username = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditUsername"));
        auto *password = dialog.findChild<QLineEdit *>(QStringLiteral("lineEditPassword"));
        auto *loginButton = dialog.findChild<QPushButton *>(QStringLiteral("pushButtonLogin"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        dialog.show();

        username->setText(QStringLiteral("admin"));
        password->setText(QStringLiteral("errata"));
        loginButton->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Warning);
        QCOMPARE(appSettings().wsPassword, QByteArray("admin"));
        QVERIFY(dialog.cursor().shape() != Qt::WaitCursor);

        // Right credentials, while the settings hold others: those stay in use.
        v2test::ServizioProva::usaCredenziali("admin", "locale");
        password->setText(QStringLiteral("admin"));
        DialogFacade::clearShown();
        loginButton->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(DialogFacade::shown().isEmpty());
        QCOMPARE(serviceAccess()->WsPassword, std::string("locale"));

        login other;
        other.show();
        other.findChild<QPushButton *>(QStringLiteral("pushButtonExit"))->click();
        QCOMPARE(other.result(), int(QDialog::Rejected));
    }

    // Entries "hh:mm:ss - text", 24-hour, of the types the level lets
    // through, each with its type's icon; other types are never filtered.
    void levelFiltersTypesAndSetsIcons_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Nulla") << 0 << QStringList({ "altro" });
        QTest::newRow("Solo Avvisi") << 1 << QStringList({ "avviso", "altro" });
        QTest::newRow("Solo informazioni") << 2 << QStringList({ "informazione", "altro" });
        QTest::newRow("Solo Avvisi ed Errori")
            << 5 << QStringList({ "avviso", "errore\r\ndue", "altro" });
        QTest::newRow("Tutto") << 7
                               << QStringList(
                                      { "avviso", "informazione", "errore\r\ndue", "altro" });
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
        r.add(Vendra2Commons::Error, QStringLiteral("errore\r\ndue"));
        r.add(static_cast<Vendra2Commons::LogType>(9), QStringLiteral("altro"));
        QCOMPARE(r.messages(), expected);
        const QRegularExpression format(QStringLiteral("^([01]\\d|2[0-3]):[0-5]\\d:[0-5]\\d - "));
        for (int i = 0; i < r.log->count(); ++i) {
            const QListWidgetItem *item = r.log->item(i);
            QVERIFY2(format.match(item->text()).hasMatch(), qPrintable(item->text()));
            const bool other = item->text().endsWith(QLatin1String("altro"));
            QCOMPARE(item->icon().isNull(), other);
        }
        const QTime stamp = QTime::fromString(r.log->item(0)->text().left(8), "hh:mm:ss");
        const int skew = qAbs(stamp.secsTo(QTime::currentTime()));
        QVERIFY(skew < 5 || skew > 86390); // around midnight
    }

    // The oldest entry goes, one per addition, so a lowered cap does not
    // shrink the log at once.
    void capRemovesTheOldestEntryPerAddition()
    {
        MainWindow window;
        Registro r { window };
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
        QClipboard *clipboard = QApplication::clipboard();
        clipboard->setText(QStringLiteral("prima"));
        r.click("tbLogCopia");
        QCOMPARE(clipboard->text(), QStringLiteral("prima")); // empty log: unchanged

        r.add(Vendra2Commons::Warning, QStringLiteral("uno"));
        r.add(Vendra2Commons::Error, QStringLiteral("due"));
        r.click("tbLogCopia");
        const QString all = apptest::logTexts(window).join(QLatin1Char('\n'));
        QCOMPARE(clipboard->text(), all);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registro.txt"));
        DialogFacade::pushFile(QString()); // cancelled
        r.click("tbLogSalva");
        QVERIFY(!QFile::exists(path));
        // An existing file is overwritten; no separator after the last entry.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, 'x'));
        file.close();
        DialogFacade::pushFile(path);
        r.click("tbLogSalva");
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(file.readAll()), all);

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
