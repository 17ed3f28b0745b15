// The settings dialog and the sent-files folder dialog against a real service
// database (SQLite or PostgreSQL, see servicedb.h) and a real FTP server.

#include "dialogfacade.h"
#include "fileimpostazioni.h"
#include "ftpserver.h"
#include "impostazioni.h"
#include "settingsworld.h"

#include "serviceaccess.h"
#include "vendra2impostazioni.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace v2test;

namespace
{

template <class W> W *child(QWidget *dialog, const char *name)
{
    W *w = dialog->findChild<W *>(QLatin1String(name));
    if (!w)
        qFatal("no widget %s", name);
    return w;
}

QLineEdit *edit(QWidget *d, const char *name)
{
    return child<QLineEdit>(d, name);
}

} // namespace

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        w = std::make_unique<SettingsWorld>();
        w->db.setServerSettings({ { "FTPHOST", "ftp.lab" }, { "FTPPORT", "2121" },
            { "FTPUSERNAME", "lab" }, { "FTPPASSWORD", "secret" }, { "FTPROOT", "/ordini/" },
            { "ORDINERIGAFILEDOWNLOADPATH", "/lab/invio/" },
            { "ORDINERIGAFILEMAXSINGLEFILESIZE", "123456789" },
            { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", "<numerofile>(<qta>)" },
            { "STAMPA_FOTOGRAFICA_PATH_EXPRESSION", "<formato>" }, { "PATH_ANTEPOST", "<codice>" },
            { "PATH_ACCODA", "" }, { "PAYPAL_BUSINESS", "paga@lab.it" } });
        w->storeCredentials();
        QVERIFY(loadSettings().ok);
        DialogFacade::setScripted(true);
    }

    void cleanup()
    {
        QCOMPARE(DialogFacade::pendingAnswers(), 0);
        DialogFacade::setScripted(false);
        w.reset();
    }

    void roundTripThroughTheDialog()
    {
        // Field, the stored text it shows, what is typed, its key, what is stored.
        const struct {
            const char *field, *shown, *typed, *key, *stored;
        } texts[] = {
            { "lineEditStampeFotografichePathExpression", "<formato>", "<carta>/<formato>",
                "STAMPA_FOTOGRAFICA_PATH_EXPRESSION", "<carta>/<formato>" },
            { "lineEditStampeFotograficheFileNameExpression", "<numerofile>(<qta>)",
                "<nomefile>_<qta,3>", "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION",
                "<nomefile>_<qta,3>" },
            { "lineEditPathAntepost", "<codice>", "<intestatario>", "PATH_ANTEPOST",
                "<intestatario>" },
            { "lineEditPathAccoda", "", "<formato>", "PATH_ACCODA", "<formato>" },
            { "FTPHost", "ftp.lab", "127.0.0.1", "FTPHOST", "127.0.0.1" },
            { "FTPRoot", "/ordini/", "/nuova", "FTPROOT", "/nuova/" },
            { "ContoPayPal", "paga@lab.it", "cassa@lab.it", "PAYPAL_BUSINESS", "cassa@lab.it" },
        };
        // The start-up load failed: the program holds no server values at all,
        // and the form shows what the service holds, not the empty memory.
        appSettings().resetToDefaults();
        w->storeCredentials();
        Impostazioni dialog;
        for (const auto &t : texts) {
            QCOMPARE(edit(&dialog, t.field)->text(), QString::fromUtf8(t.shown));
            edit(&dialog, t.field)->setText(QString::fromUtf8(t.typed));
        }
        QCOMPARE(child<QSpinBox>(&dialog, "FTPPort")->value(), 2121);
        child<QSpinBox>(&dialog, "FTPPort")->setValue(2200);
        QComboBox *log = child<QComboBox>(&dialog, "logLevel");
        log->setCurrentIndex(log->findData(5));
        child<QCheckBox>(&dialog, "ConnectAtStartup")->setChecked(true);
        // Meanwhile another workstation changes a key this dialog does not edit,
        // and one it shows but the operator leaves alone.
        ServerMap other = w->serverMap();
        other["ORDINERIGAFILEDOWNLOADPATH"] = "/altra/postazione/";
        other["FTPPASSWORD"] = "nuova";
        w->db.setServerSettings(other);

        child<QPushButton>(&dialog, "btSalva")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!dialog.riavvioRichiesto());
        QVERIFY2(DialogFacade::shown().isEmpty(), "no restart question, no failure");
        const ServerMap map = w->serverMap();
        for (const auto &t : texts)
            QCOMPARE(map.at(t.key), std::string(t.stored));
        QCOMPARE(map.at("FTPPORT"), std::string("2200"));
        // What the dialog showed is what it saves; keys it does not edit keep
        // the service's texts, even one a float cannot hold exactly.
        QCOMPARE(map.at("FTPPASSWORD"), std::string("secret"));
        QCOMPARE(map.at("ORDINERIGAFILEDOWNLOADPATH"), std::string("/altra/postazione/"));
        QCOMPARE(map.at("ORDINERIGAFILEMAXSINGLEFILESIZE"), std::string("123456789"));
        QCOMPARE(localStore().value("logLevel").toInt(), 5);
        QCOMPARE(localStore().value("ConnectAtStartup").toBool(), true);
        // The program goes on with what is now stored.
        QCOMPARE(
            appSettings().stampaFotograficaPathExpression, QStringLiteral("<carta>/<formato>"));
        QCOMPARE(appSettings().ordineRigaFileDownloadPath, QStringLiteral("/altra/postazione/"));
    }

    void invalidAccountStoresOnlyLocalFields()
    {
        w->storeCredentials("admin", "sbagliata");
        const ServerMap before = w->serverMap();
        Impostazioni dialog;
        QVERIFY(dialog.accountNonValido());

        edit(&dialog, "FTPHost")->setText("altro.host");
        child<QCheckBox>(&dialog, "PrintQueueSetState")->setChecked(true);
        child<QPushButton>(&dialog, "btSalva")->click();

        // Local keys are saved; the service is neither written nor reachable, and
        // the reload says why the dialog stays open.
        QCOMPARE(localStore().value("PrintQueueSetState").toBool(), true);
        QVERIFY(w->serverMap() == before);
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QCOMPARE(DialogFacade::lastShown().title, QStringLiteral("Caricamento Impostazioni"));
    }

    void expressionsBlockSaving_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("pair") << "<qta>" << true;
        QTest::newRow("single <") << "<qta" << false;
        QTest::newRow("one < two >") << "<qta>>" << false;
        QTest::newRow("two pairs") << "<carta>/<formato>" << true;
    }

    void expressionsBlockSaving()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        Impostazioni dialog;
        QPushButton *salva = child<QPushButton>(&dialog, "btSalva");
        QLineEdit *e = edit(&dialog, "lineEditStampeFotograficheFileNameExpression");
        QLabel *warning = child<QLabel>(&dialog, "labelStampeFotograficheFileNameWarning");
        e->clear();
        QTest::keyClicks(e, typed);
        QCOMPARE(salva->isEnabled(), valid);
        QCOMPARE(warning->isHidden(), valid);
        // Corrected: usable at once.
        e->setText(QStringLiteral("<numerofile>"));
        QVERIFY(salva->isEnabled() && warning->isHidden());
    }

    void combosKeepStoredValuesAndRefuseLoopingStates()
    {
        QSettings store = localStore();
        store.setValue("StampaAutomaticaNomeStampante", "Stampante spenta");
        store.setValue("ImpostaStatoAutomaticoSu", 3);
        store.setValue("StampaAutomaticaCopie", 0);
        store.sync();
        QVERIFY(loadSettings().ok);

        Impostazioni dialog;
        QComboBox *stati = child<QComboBox>(&dialog, "comboBoxImpostaStatoOrdineAutomaticoSu");
        QCOMPARE(stati->findData(2), -1); // Pendente
        QCOMPARE(stati->findData(6), -1); // In Coda
        QCOMPARE(stati->currentData().toInt(), 3);
        QCOMPARE(child<QComboBox>(&dialog, "comboBoxStampaAutomaticaStampante")->currentText(),
            QStringLiteral("Stampante spenta"));
        QCOMPARE(child<QSpinBox>(&dialog, "spinBoxStampaAutomaticaCopie")->value(), 1);

        child<QPushButton>(&dialog, "btSalva")->click();
        store.sync();
        QCOMPARE(store.value("StampaAutomaticaNomeStampante").toString(),
            QStringLiteral("Stampante spenta"));
        QCOMPARE(store.value("ImpostaStatoAutomaticoSu").toInt(), 3);
        QCOMPARE(store.value("StampaAutomaticaCopie").toInt(), 1);

        // A looping state stored earlier is not offered and not kept.
        store.setValue("ImpostaStatoAutomaticoSu", 2);
        store.sync();
        QVERIFY(loadSettings().ok);
        Impostazioni again;
        QCOMPARE(
            child<QComboBox>(&again, "comboBoxImpostaStatoOrdineAutomaticoSu")->currentIndex(), -1);
        child<QPushButton>(&again, "btSalva")->click();
        store.sync();
        QCOMPARE(store.value("ImpostaStatoAutomaticoSu").toInt(), 0);
    }

    void connectionChecks_data()
    {
        QTest::addColumn<bool>("ftp"); // else the service
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("stage"); // what failed, after the fixed sentence
        QTest::newRow("ftp") << true << "secret" << true << true << QString();
        QTest::newRow("ftp, wrong password")
            << true << "sbagliata" << true << false << "Login fallito!";
        QTest::newRow("ftp stopped") << true << "secret" << false << false << "Login fallito!";
        QTest::newRow("service") << false << "admin" << true << true << QString();
        QTest::newRow("service, wrong password")
            << false << "sbagliata" << true << false << QString();
        QTest::newRow("service down") << false << "admin" << false << false << QString();
    }

    void connectionChecks()
    {
        QFETCH(bool, ftp);
        QFETCH(QString, password);
        QFETCH(bool, running);
        QFETCH(bool, passes);
        QFETCH(QString, stage);
        FtpServer server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QDir(server.rootDir()).mkpath(QStringLiteral("ordini"));
        Impostazioni dialog;
        const std::string globalPassword = serviceAccess()->WsPassword;
        if (ftp) {
            if (!running)
                server.stop();
            edit(&dialog, "FTPHost")->setText(QString::fromStdString(server.host()));
            child<QSpinBox>(&dialog, "FTPPort")->setValue(server.port());
            edit(&dialog, "FTPUsername")->setText(QString::fromStdString(server.user()));
            edit(&dialog, "FTPPassword")->setText(password);
            edit(&dialog, "FTPRoot")->setText("/ordini");
        } else {
            if (!running) // nothing listens on port 1
                w->useEndpoint("postgresql://admin:admin@127.0.0.1:1/spento");
            edit(&dialog, "wsPassword")->setText(password);
        }
        child<QToolButton>(&dialog, ftp ? "tbFtpTest" : "tbWsTest")->click();

        QCOMPARE(DialogFacade::shown().size(), 1);
        const DialogFacade::Shown box = DialogFacade::lastShown();
        QCOMPARE(box.icon, passes ? DialogFacade::Icon::Information : DialogFacade::Icon::Warning);
        QVERIFY2(passes ? box.text.contains("andato a buon fine")
                        : box.text.contains("test di connessione è fallito")
                    && box.text.contains("\r\n" + stage),
            qPrintable(box.text));
        // The root is normalised before the test; nothing is left anywhere.
        QCOMPARE(edit(&dialog, "FTPRoot")->text(), QStringLiteral("/ordini/"));
        QVERIFY(QDir(server.rootDir() + "/ordini").entryList(QDir::Files).isEmpty());
        QVERIFY(!QFile::exists(QDir::tempPath() + "/Vendra2TestFile"));
        // A test stores nothing, and the typed credentials do not become the program's.
        QCOMPARE(w->serverMap().at("FTPHOST"), std::string("ftp.lab"));
        QCOMPARE(serviceAccess()->WsPassword, globalPassword);
        QCOMPARE(appSettings().wsPassword, QByteArray("admin"));
    }

    void sentFilesFolderIsNormalised_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("drive path") << "C:\\Lab\\Invio"
                                    << "C:/Lab/Invio/";
        QTest::newRow("network path") << "\\\\server\\share\\invio"
                                      << "\\\\server/share/invio/";
        QTest::newRow("already clean") << "/lab/file/"
                                       << "/lab/file/";
    }

    void sentFilesFolderIsNormalised()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QPointer<FileImpostazioni> dialog = new FileImpostazioni;
        QCOMPARE(edit(dialog, "OrdineRigaFileDownloadPath")->text(), QStringLiteral("/lab/invio/"));
        dialog->show();

        // Another workstation changed the FTP access since this one loaded.
        ServerMap other = w->serverMap();
        other["FTPHOST"] = "nuovo.ftp";
        w->db.setServerSettings(other);

        DialogFacade::pushFile(typed);
        child<QToolButton>(dialog, "toolButtonSfoglia")->click();
        child<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QTRY_VERIFY(dialog.isNull()); // deleted on close

        const ServerMap map = w->serverMap();
        QCOMPARE(QString::fromStdString(map.at("ORDINERIGAFILEDOWNLOADPATH")), stored);
        QCOMPARE(map.at("FTPHOST"), std::string("nuovo.ftp"));
        QCOMPARE(appSettings().ordineRigaFileDownloadPath, stored);
        QCOMPARE(appSettings().ftpHost, QStringLiteral("nuovo.ftp"));
    }

    // An empty folder is refused: the dialog stays open, nothing is stored.
    void sentFilesFolderNeedsText()
    {
        FileImpostazioni dialog;
        dialog.setAttribute(Qt::WA_DeleteOnClose, false);
        dialog.show();
        edit(&dialog, "OrdineRigaFileDownloadPath")->clear();
        child<QDialogButtonBox>(&dialog, "buttonBox")->button(QDialogButtonBox::Ok)->click();
        QVERIFY(DialogFacade::lastShown().text.contains("cartella di destinazione"));
        QVERIFY(dialog.isVisible());
        QCOMPARE(w->serverMap().at("ORDINERIGAFILEDOWNLOADPATH"), std::string("/lab/invio/"));
    }

private:
    std::unique_ptr<SettingsWorld> w;
};

V2_SETTINGS_TEST_MAIN(TestSettingsDialog, QApplication, "settingsdialog_tests")

#include "tst_settingsdialog.moc"
