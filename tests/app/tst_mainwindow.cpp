// The application shell. The main window: closing, tray and about box,
// publication of catalog changes, the deferred start-up step, the login
// dialog, and the event log (level filter and icons, entry format, save).
// Start-up across processes (app_helper): the single-instance guard and
// crash left-overs, the restart loop, the login at start-up, an unusable
// configuration.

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
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace
{

QAction *action(const MainWindow &window, const char *name)
{
    return window.findChild<QAction *>(QLatin1String(name));
}

// A window that refuses to close, like an edit dialog with unsaved changes.
class StubbornWidget : public QWidget
{
public:
    bool refuse = true;

protected:
    void closeEvent(QCloseEvent *event) override { event->setAccepted(!refuse); }
};

// The event log of a window and its entries without their time stamps.
struct Registro {
    MainWindow &window;
    QListWidget *log = window.findChild<QListWidget *>(QStringLiteral("lwLog"));

    void add(Vendra2Commons::LogType type, const QString &text) { window.on_logEvent(type, text); }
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

// What an app_helper run printed, one "KEY value" line each.
struct HelperRun {
    int exitCode = -1;
    QStringList lines;

    QStringList values(const QString &key) const
    {
        QStringList found;
        for (const QString &line : lines) {
            if (line.startsWith(key + QLatin1Char(' ')))
                found << line.mid(key.size() + 1);
        }
        return found;
    }
    QString value(const QString &key) const { return values(key).value(0); }
};

HelperRun runHelper(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(APP_HELPER), arguments);
    HelperRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        qWarning() << "helper did not finish:" << arguments;
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// A first instance in a process of its own, holding the lock.
std::unique_ptr<QProcess> startHolder()
{
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral(APP_HELPER), { QStringLiteral("hold") });
    QByteArray output;
    while (!output.contains('\n') && process->waitForReadyRead(60000))
        output += process->readAllStandardOutput();
    if (output.trimmed() != "LOCKED 1") {
        qWarning() << "holder did not take the lock:" << output;
        return nullptr;
    }
    return process;
}

void stop(QProcess &process) // SIGKILL: nothing is released
{
    process.kill();
    process.waitForFinished();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        v2test::ServizioProva::usaCredenziali("admin", "admin");
        appSettings().logLevel = 7;
        appSettings().maxLogCount = 10000;
        DialogFacade::setScripted(true);
    }

    // Every on_<object>_<signal> slot finds its widget: a misnamed one would
    // leave its button silently doing nothing.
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

    void closing()
    {
        MainWindow window;
        window.show();
        // A sub-window that refuses to close keeps the program, unasked.
        auto *stubborn = new StubbornWidget;
        stubborn->setWindowTitle(QStringLiteral("Modifiche non salvate"));
        window.addSubWindow(stubborn);
        window.addSubWindow(new QDialog);
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QVERIFY(DialogFacade::shown().isEmpty());
        QCOMPARE(window.findChild<QMdiArea *>()->subWindowList().size(), 1);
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

    // Minimized to the tray, the window comes back on a double click, not
    // when the context menu opens; the about box opened from the tray does
    // not end the program.
    void tray()
    {
        MainWindow window;
        window.show();
        auto *tray = window.findChild<QSystemTrayIcon *>();
        QVERIFY(!tray->isVisible());
        action(window, "actionMinimizeToTrayToolbar")->trigger();
        emit tray->activated(QSystemTrayIcon::Context); // the menu only
        QVERIFY(window.isHidden() && tray->isVisible());
        emit tray->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible() && !tray->isVisible());
        action(window, "actionMinimizeToTrayToolbar")->trigger();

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
        // Only inside an event loop does closing the last window end the program.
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

        // Refused by the service: logged and shown with the service's reason.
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
        dialog.show();

        username->setText(QStringLiteral("admin"));
        password->setText(QStringLiteral("errata"));
        loginButton->click();
        QVERIFY(dialog.isVisible());
        QCOMPARE(DialogFacade::lastShown().icon, DialogFacade::Icon::Warning);
        QCOMPARE(appSettings().wsPassword, QByteArray("admin"));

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
    }

    // Save writes every entry whole to the chosen file, or says why it could not.
    void save()
    {
        MainWindow window;
        Registro r { window };
        r.add(Vendra2Commons::Warning, QStringLiteral("uno"));
        r.add(Vendra2Commons::Error, QStringLiteral("due"));
        const QString all = apptest::logTexts(window).join(QLatin1Char('\n'));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("registro.txt"));
        // An existing file is overwritten; no separator after the last entry.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, 'x'));
        file.close();
        DialogFacade::pushFile(path);
        window.findChild<QToolButton *>("tbLogSalva")->click();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(file.readAll()), all);

        // A folder that does not exist: the failure reported, the log intact.
        DialogFacade::clearShown();
        DialogFacade::pushFile(dir.filePath(QStringLiteral("manca/registro.txt")));
        window.findChild<QToolButton *>("tbLogSalva")->click();
        QCOMPARE(DialogFacade::shown().size(), 2);
        QVERIFY(DialogFacade::lastShown().text.startsWith(
            QStringLiteral("Impossibile salvare il registro eventi:\r\n")));
        QCOMPARE(r.log->count(), 2);
        QVERIFY(QApplication::overrideCursor() == nullptr);

        // A log that runs all day keeps its newest entries within the cap.
        appSettings().maxLogCount = 3;
        for (const char *text : { "tre", "quattro", "cinque" })
            r.add(Vendra2Commons::Warning, QString::fromLatin1(text));
        QCOMPARE(r.messages(), QStringList({ "tre", "quattro", "cinque" }));
    }

    // A second start is refused while the first runs; a first instance killed
    // (nothing released) leaves a record the next start takes over, and the
    // instance that took over is protected like any other.
    void singleInstance()
    {
        std::unique_ptr<QProcess> first = startHolder();
        QVERIFY(first);
        const HelperRun second = runHelper({ QStringLiteral("start") });
        QCOMPARE(second.exitCode, 1);
        QCOMPARE(second.values(QStringLiteral("SHOWN")),
            QStringList() << QStringLiteral(
                "2|Attenzione|Vendra2Admin sembra essere già in esecuzione.|Ok|0"));
        QVERIFY(second.values(QStringLiteral("CYCLE")).isEmpty()); // nothing else started
        QCOMPARE(runHelper({ QStringLiteral("lock") }).value(QStringLiteral("LOCKED")),
            QStringLiteral("0"));

        stop(*first);
        std::unique_ptr<QProcess> next = startHolder();
        QVERIFY(next);
        QCOMPARE(runHelper({ QStringLiteral("lock") }).value(QStringLiteral("LOCKED")),
            QStringLiteral("0"));
        stop(*next);
    }

    void restartRunsAFreshCycleWithItsTimers()
    {
        const HelperRun run = runHelper({ QStringLiteral("start"), QStringLiteral("--restart") });
        QCOMPARE(run.exitCode, 0);
        // The second cycle took the lock this process held in the first.
        QCOMPARE(run.values(QStringLiteral("CYCLE")),
            QStringList() << QStringLiteral("1") << QStringLiteral("2"));
        QVERIFY(run.values(QStringLiteral("SHOWN")).isEmpty());

        // Each cycle runs the deferred step once its window is shown.
        QCOMPARE(run.values(QStringLiteral("DEFERRED_WINDOW_VISIBLE")),
            QStringList({ QStringLiteral("1"), QStringLiteral("1") }));
        // One operator: nobody is asked to log in.
        QVERIFY(run.values(QStringLiteral("MODAL")).isEmpty());
    }

    void rejectedLoginEndsTheProgram()
    {
        const int second = apptest::addOperator(QStringLiteral("terzo"), QStringLiteral("pw"));
        const HelperRun run
            = runHelper({ QStringLiteral("start"), QStringLiteral("--reject-login") });
        apptest::removeOperator(second);
        QCOMPARE(run.values(QStringLiteral("MODAL")), QStringList() << QStringLiteral("login"));
        QCOMPARE(run.value(QStringLiteral("WINDOW_VISIBLE_AT_MODAL")), QStringLiteral("1"));
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.values(QStringLiteral("CYCLE")).size(), 1);
    }

    // A configuration that exists but cannot be used stops the start with
    // a message, instead of opening an empty local database (which endpoints
    // are refused is the settings' test).
    void unusableConfigurationStopsTheStart_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: a folder stands in its place
        QTest::addColumn<QString>("reason");
        QTest::newRow("unreadable") << QByteArray() << "il file non può essere letto";
        QTest::newRow("not a settings file")
            << QByteArray("[Service\nEndpoint=sqlite:/tmp/x.db\n") << "il contenuto non è valido";
    }
    void unusableConfigurationStopsTheStart()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("vendra2admin.ini"));
        if (content.isEmpty()) {
            QVERIFY(QDir().mkpath(ini));
        } else {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        const HelperRun run = runHelper({ QStringLiteral("start"), QStringLiteral("--ini"), ini });
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.values(QStringLiteral("CYCLE")).isEmpty()); // no window, no database
        const QStringList shown = run.values(QStringLiteral("SHOWN"));
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("3|Configurazione non valida|Impossibile "
                                                         "utilizzare il file di configurazione")),
            qPrintable(shown.first()));
        QVERIFY2(shown.first().contains(reason), qPrintable(shown.first()));
    }
};

APP_TEST_MAIN(MainWindowTest, QApplication)

#include "tst_mainwindow.moc"
