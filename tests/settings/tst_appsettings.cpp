#include "appsettings.h"
#include "dialogfacade.h"
#include "servicedb.h"

#include "anagrafica.h"
#include "ordini.h"
#include "prodotti.h"
#include "vendra2impostazioni.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <memory>
#include <string>

using ServerMap = std::map<std::string, std::string>;

namespace
{

const char loadTitle[] = "Caricamento Impostazioni";
const char loadText[] = "Impossibile caricare le impostazioni del programma.\r\n"
                        "Controllare le credenziali di accesso al servizio";
const char saveTitle[] = "Salvataggio Impostazioni";
const char saveText[] = "Impossibile salvare le impostazioni del programma.\r\n"
                        "Controllare le credenziali di accesso al servizio";

const QStringList localKeys { "maxLogCount", "logLevel", "wsUsername", "wsPassword",
    "CheckUpdatesAtStartup", "PrintQueueSetState", "ConnectAtStartup", "StampaAutomatica",
    "StampaAutomaticaCopie", "StampaAutomaticaNomeStampante", "ImpostaStatoAutomatico",
    "ImpostaStatoAutomaticoSu", "FTPBufferSize" };

QSettings localStore()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
        QCoreApplication::organizationName(), QCoreApplication::applicationName());
}

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void freshInstallationDefaults();
    void localValuesRoundTrip();
    void serverMapConversions();
    void serverRoundTripWritesEveryKey();
    void savingWithoutServerLeavesMapUntouched();
    void failedLoadKeepsLocalValues();
    void failedSaveShowsServiceMessage();
    void unwritableLocalStoreIsReported();
    void numberTexts();
    void endpointFromInstallationFile();
    void embeddedEndpointWithoutInstallationFile();
    void serviceAccessHelpers();

private:
    // Settings map as the service holds it, read with the admin account.
    ServerMap serverMap() const;
    void setServerMap(const ServerMap &map) const;
    void storeCredentials(const QString &user, const QString &password) const;

    std::unique_ptr<v2test::TempServiceDb> db;
    std::unique_ptr<QTemporaryDir> installDir;
};

void TestAppSettings::init()
{
    db = std::make_unique<v2test::TempServiceDb>();
    installDir = std::make_unique<QTemporaryDir>();
    QVERIFY(installDir->isValid());
    const QString ini = installDir->filePath(QStringLiteral("vendra2admin.ini"));
    {
        QSettings file(ini, QSettings::IniFormat);
        file.setValue(QStringLiteral("Service/Endpoint"), QString::fromUtf8(db->endpoint()));
    }
    setInstallationFilePath(ini);
    QSettings store = localStore();
    store.clear();
    store.sync();
    appSettings().resetToDefaults();
    DialogFacade::setScripted(true);
}

void TestAppSettings::cleanup()
{
    DialogFacade::setScripted(false);
    setInstallationFilePath(QString());
    installDir.reset();
    db.reset();
}

ServerMap TestAppSettings::serverMap() const
{
    db->applyToLibraries();
    return Impostazione().listaImpostazioni();
}

void TestAppSettings::setServerMap(const ServerMap &map) const
{
    db->applyToLibraries();
    QVERIFY(Impostazione().settaImpostazioni(map));
}

void TestAppSettings::storeCredentials(const QString &user, const QString &password) const
{
    QSettings store = localStore();
    store.setValue(QStringLiteral("wsUsername"), user);
    store.setValue(QStringLiteral("wsPassword"), password);
}

void TestAppSettings::freshInstallationDefaults()
{
    // Nothing stored at all: no credentials, so the service part fails, but
    // the local defaults are in place.
    bool ok = true;
    loadSettings(&ok, false);
    QVERIFY(!ok);
    QVERIFY(DialogFacade::shown().isEmpty());
    const AppSettings &s = appSettings();
    QCOMPARE(s.maxLogCount, 10000);
    QCOMPARE(s.logLevel, 7);
    QVERIFY(s.wsUsername.isEmpty());
    QVERIFY(s.wsPassword.isEmpty());
    QCOMPARE(s.checkUpdatesAtStartup, true);
    QCOMPARE(s.printQueueSetState, false);
    QCOMPARE(s.connectAtStartup, false);
    QCOMPARE(s.stampaAutomatica, false);
    QCOMPARE(s.stampaAutomaticaCopie, 0);
    QCOMPARE(s.stampaAutomaticaNomeStampante, QStringLiteral("0"));
    QCOMPARE(s.impostaStatoAutomatico, false);
    QCOMPARE(s.impostaStatoAutomaticoSu, 0);
    QCOMPARE(s.ftpBufferSize, 16384u);

    // With the first operator's credentials the empty server map loads.
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    loadSettings(&ok, true);
    QVERIFY(ok);
    QVERIFY(DialogFacade::shown().isEmpty());
    QCOMPARE(s.wsUsername, QByteArray("admin"));
    QCOMPARE(s.ftpPort, quint16(0));
    QVERIFY(s.ftpHost.isEmpty());
    QVERIFY(s.ftpUsername.isEmpty());
    QVERIFY(s.ftpPassword.isEmpty());
    QVERIFY(s.ftpRoot.isEmpty());
    QVERIFY(s.ordineRigaFileDownloadPath.isEmpty());
    QCOMPARE(s.ordineRigaFileMaxSingleFileSize, 0.0f);
    QCOMPARE(s.stampaFotograficaFileNameExpression, QStringLiteral("<numerofile>(<qta>)"));
    QVERIFY(s.stampaFotograficaPathExpression.isEmpty());
    QVERIFY(s.pathAntepost.isEmpty());
    QVERIFY(s.pathAccoda.isEmpty());
    QVERIFY(s.paypalBusiness.isEmpty());

    // A hand-broken store reads as absent rather than as zero.
    localStore().setValue(QStringLiteral("FTPBufferSize"), QStringLiteral("tanto"));
    localStore().setValue(QStringLiteral("maxLogCount"), QStringLiteral("molti"));
    loadSettings(&ok, false);
    QCOMPARE(s.ftpBufferSize, 16384u);
    QCOMPARE(s.maxLogCount, 10000);
}

void TestAppSettings::localValuesRoundTrip()
{
    AppSettings &s = appSettings();
    s.maxLogCount = 250;
    s.logLevel = 5;
    s.wsUsername = "admin";
    s.wsPassword = "admin";
    s.checkUpdatesAtStartup = false;
    s.printQueueSetState = true;
    s.connectAtStartup = true;
    s.stampaAutomatica = true;
    s.stampaAutomaticaCopie = 3;
    s.stampaAutomaticaNomeStampante = QStringLiteral("Epson Stylus (Ufficio)");
    s.impostaStatoAutomatico = true;
    s.impostaStatoAutomaticoSu = 5;
    s.ftpBufferSize = 65536;
    bool ok = false;
    saveSettings(&ok, true, false);
    QVERIFY(ok);
    QVERIFY(DialogFacade::shown().isEmpty());

    // Stored under exactly these names.
    QSettings store = localStore();
    for (const QString &key : localKeys)
        QVERIFY2(store.contains(key), qPrintable(key));
    QCOMPARE(store.value(QStringLiteral("StampaAutomaticaNomeStampante")).toString(),
        QStringLiteral("Epson Stylus (Ufficio)"));

    // Credentials with non-ASCII characters survive as UTF-8 byte strings.
    const AppSettings saved = s;
    s.resetToDefaults();
    loadSettings(&ok, false);
    QVERIFY(ok);
    QCOMPARE(s.maxLogCount, saved.maxLogCount);
    QCOMPARE(s.logLevel, saved.logLevel);
    QCOMPARE(s.wsUsername, saved.wsUsername);
    QCOMPARE(s.wsPassword, saved.wsPassword);
    QCOMPARE(s.checkUpdatesAtStartup, false);
    QCOMPARE(s.printQueueSetState, true);
    QCOMPARE(s.connectAtStartup, true);
    QCOMPARE(s.stampaAutomatica, true);
    QCOMPARE(s.stampaAutomaticaCopie, 3);
    QCOMPARE(s.stampaAutomaticaNomeStampante, saved.stampaAutomaticaNomeStampante);
    QCOMPARE(s.impostaStatoAutomatico, true);
    QCOMPARE(s.impostaStatoAutomaticoSu, 5);
    QCOMPARE(s.ftpBufferSize, 65536u);

    s.wsPassword = QStringLiteral("pässwörd€").toUtf8();
    saveSettings(&ok, false, false);
    s.wsPassword.clear();
    loadSettings(&ok, false);
    QCOMPARE(QString::fromUtf8(s.wsPassword), QStringLiteral("pässwörd€"));
}

void TestAppSettings::serverMapConversions()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    // No expression keys at all, port as text.
    setServerMap({ { "FTPHOST", "ftp.laboratorio.it" }, { "FTPPORT", "21" },
        { "FTPUSERNAME", "lab" }, { "FTPPASSWORD", "segreto" }, { "FTPROOT", "/ordini" },
        { "ORDINERIGAFILEDOWNLOADPATH", "C:/Vendra2/InvioFile" },
        { "ORDINERIGAFILEMAXSINGLEFILESIZE", "5242880" }, { "PATH_ANTEPOST", "D:/Stampe" },
        { "PATH_ACCODA", "<numeroordine>" }, { "PAYPAL_BUSINESS", "cassa@laboratorio.it" } });
    bool ok = false;
    loadSettings(&ok, true);
    QVERIFY(ok);
    const AppSettings &s = appSettings();
    QCOMPARE(s.ftpHost, QStringLiteral("ftp.laboratorio.it"));
    QCOMPARE(s.ftpPort, quint16(21));
    QCOMPARE(s.ftpUsername, QStringLiteral("lab"));
    QCOMPARE(s.ftpPassword, QStringLiteral("segreto"));
    QCOMPARE(s.ftpRoot, QStringLiteral("/ordini"));
    QCOMPARE(s.ordineRigaFileDownloadPath, QStringLiteral("C:/Vendra2/InvioFile"));
    QCOMPARE(s.ordineRigaFileMaxSingleFileSize, 5242880.0f);
    QCOMPARE(s.stampaFotograficaFileNameExpression, QStringLiteral("<numerofile>(<qta>)"));
    QVERIFY(s.stampaFotograficaPathExpression.isEmpty());
    QCOMPARE(s.pathAntepost, QStringLiteral("D:/Stampe"));
    QCOMPARE(s.pathAccoda, QStringLiteral("<numeroordine>"));
    QCOMPARE(s.paypalBusiness, QStringLiteral("cassa@laboratorio.it"));

    // Malformed numbers read as 0; so does a port beyond 16 bits.
    setServerMap({ { "FTPPORT", "abc" }, { "ORDINERIGAFILEMAXSINGLEFILESIZE", "molto" } });
    loadSettings(&ok, true);
    QVERIFY(ok);
    QCOMPARE(s.ftpPort, quint16(0));
    QCOMPARE(s.ordineRigaFileMaxSingleFileSize, 0.0f);
    setServerMap({ { "FTPPORT", "70000" } });
    loadSettings(&ok, true);
    QCOMPARE(s.ftpPort, quint16(0));
    setServerMap({ { "FTPPORT", "" }, { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", "<nomefile>" },
        { "STAMPA_FOTOGRAFICA_PATH_EXPRESSION", "<carta>/<formato>" } });
    loadSettings(&ok, true);
    QCOMPARE(s.ftpPort, quint16(0));
    QCOMPARE(s.stampaFotograficaFileNameExpression, QStringLiteral("<nomefile>"));
    QCOMPARE(s.stampaFotograficaPathExpression, QStringLiteral("<carta>/<formato>"));
    // An emptied expression falls back to the default again.
    setServerMap({ { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", "" } });
    loadSettings(&ok, true);
    QCOMPARE(s.stampaFotograficaFileNameExpression, QStringLiteral("<numerofile>(<qta>)"));
    QVERIFY(DialogFacade::shown().isEmpty());
}

void TestAppSettings::serverRoundTripWritesEveryKey()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    setServerMap({ { "FTPPORT", "21" }, { "ORDINERIGAFILEMAXSINGLEFILESIZE", "1048576" } });
    bool ok = false;
    loadSettings(&ok, true);
    QVERIFY(ok);
    AppSettings &s = appSettings();
    s.ftpHost = QStringLiteral("192.168.1.10");
    s.ftpUsername = QStringLiteral("fotò");
    s.ftpPassword = QStringLiteral("p'w\"d");
    s.ftpRoot = QStringLiteral("/");
    s.pathAntepost = QStringLiteral("E:/Lab");
    s.pathAccoda = QStringLiteral("<data>");
    s.ordineRigaFileDownloadPath = QStringLiteral("/srv/invio");
    s.stampaFotograficaPathExpression = QStringLiteral("<carta>");
    s.paypalBusiness = QStringLiteral("Società S.r.l.");
    saveSettings(&ok, true, true);
    QVERIFY(ok);
    QVERIFY(DialogFacade::shown().isEmpty());

    const ServerMap map = serverMap();
    const ServerMap expected { { "FTPHOST", "192.168.1.10" }, { "FTPPORT", "21" },
        { "FTPUSERNAME", "fotò" }, { "FTPPASSWORD", "p'w\"d" }, { "FTPROOT", "/" },
        { "PATH_ANTEPOST", "E:/Lab" }, { "PATH_ACCODA", "<data>" },
        { "ORDINERIGAFILEDOWNLOADPATH", "/srv/invio" },
        { "ORDINERIGAFILEMAXSINGLEFILESIZE", "1048576" },
        { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", "<numerofile>(<qta>)" },
        { "STAMPA_FOTOGRAFICA_PATH_EXPRESSION", "<carta>" },
        { "PAYPAL_BUSINESS", "Società S.r.l." } };
    for (const auto &entry : expected) {
        const auto it = map.find(entry.first);
        QVERIFY2(it != map.end(), entry.first.c_str());
        QCOMPARE(QString::fromStdString(it->second), QString::fromStdString(entry.second));
    }

    // What was saved loads back unchanged.
    const AppSettings before = s;
    s.resetToDefaults();
    loadSettings(&ok, true);
    QVERIFY(ok);
    QCOMPARE(s.ftpUsername, before.ftpUsername);
    QCOMPARE(s.ftpPassword, before.ftpPassword);
    QCOMPARE(s.paypalBusiness, before.paypalBusiness);
    QCOMPARE(s.ftpPort, quint16(21));
    QCOMPARE(s.ordineRigaFileMaxSingleFileSize, 1048576.0f);
}

void TestAppSettings::savingWithoutServerLeavesMapUntouched()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    setServerMap({ { "FTPHOST", "originale" }, { "FTPPORT", "2121" } });
    bool ok = false;
    loadSettings(&ok, true);
    QVERIFY(ok);
    const ServerMap before = serverMap();

    AppSettings &s = appSettings();
    s.ftpHost = QStringLiteral("cambiato");
    s.ftpPort = 21;
    s.paypalBusiness = QStringLiteral("altro");
    s.maxLogCount = 42;
    saveSettings(&ok, true, false);
    QVERIFY(ok);
    QVERIFY(before == serverMap());
    // The local part was saved all the same.
    QCOMPARE(localStore().value(QStringLiteral("maxLogCount")).toInt(), 42);
}

void TestAppSettings::failedLoadKeepsLocalValues()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    setServerMap({ { "FTPHOST", "ftp.lab" }, { "FTPPORT", "21" } });
    bool ok = false;
    loadSettings(&ok, true);
    QVERIFY(ok);

    // Wrong password and a local value changed behind the program's back.
    storeCredentials(QStringLiteral("admin"), QStringLiteral("sbagliata"));
    localStore().setValue(QStringLiteral("maxLogCount"), 77);
    setServerMap({ { "FTPHOST", "nuovo" } });
    loadSettings(&ok, true);
    QVERIFY(!ok);
    const AppSettings &s = appSettings();
    QCOMPARE(s.maxLogCount, 77);
    QCOMPARE(s.wsPassword, QByteArray("sbagliata"));
    QCOMPARE(s.ftpHost, QStringLiteral("ftp.lab")); // server values keep the old ones
    QCOMPARE(s.ftpPort, quint16(21));

    QCOMPARE(DialogFacade::shown().size(), 1);
    const DialogFacade::Shown box = DialogFacade::lastShown();
    QCOMPARE(box.kind, DialogFacade::Kind::MessageBox);
    QCOMPARE(box.icon, DialogFacade::Icon::Warning);
    QCOMPARE(box.title, QString::fromUtf8(loadTitle));
    QCOMPARE(box.text, QString::fromUtf8(loadText));
    QCOMPARE(box.buttons, QStringList { QStringLiteral("Ok") });
    QVERIFY(!box.hadParent);

    // Quietly when asked to.
    DialogFacade::clearShown();
    ok = true;
    loadSettings(&ok, false);
    QVERIFY(!ok);
    QVERIFY(DialogFacade::shown().isEmpty());

    // An unknown user fails the same way.
    storeCredentials(QStringLiteral("nessuno"), QStringLiteral("admin"));
    loadSettings(&ok, true);
    QVERIFY(!ok);
    QCOMPARE(DialogFacade::lastShown().text, QString::fromUtf8(loadText));
}

void TestAppSettings::failedSaveShowsServiceMessage()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("sbagliata"));
    bool ok = true;
    loadSettings(&ok, false);
    QVERIFY(!ok);

    // The service's own message for these credentials.
    std::string message;
    vendra2::WsEndpoint = db->endpoint().toStdString();
    vendra2::WsUsername = "admin";
    vendra2::WsPassword = "sbagliata";
    vendra2::WsOperatorAuth = true;
    try {
        Impostazione().settaImpostazioni({ { "FTPHOST", "x" } });
        QFAIL("wrong credentials were accepted");
    } catch (const Impostazione::ImpostazioneException &e) {
        message = e.getMessage();
    }
    QVERIFY(!message.empty());

    AppSettings &s = appSettings();
    s.ftpHost = QStringLiteral("mai salvato");
    s.stampaAutomaticaCopie = 9;
    saveSettings(&ok, true, true);
    QVERIFY(!ok);
    QCOMPARE(DialogFacade::shown().size(), 1);
    const DialogFacade::Shown box = DialogFacade::lastShown();
    QCOMPARE(box.icon, DialogFacade::Icon::Warning);
    QCOMPARE(box.title, QString::fromUtf8(saveTitle));
    QCOMPARE(box.text,
        QString::fromUtf8(saveText) + QStringLiteral("\r\n") + QString::fromStdString(message));
    QVERIFY(!box.hadParent);
    // Local keys are written regardless.
    QCOMPARE(localStore().value(QStringLiteral("StampaAutomaticaCopie")).toInt(), 9);
    QCOMPARE(serverMap().count("FTPHOST"), size_t(0));

    DialogFacade::clearShown();
    saveSettings(&ok, false, true);
    QVERIFY(!ok);
    QVERIFY(DialogFacade::shown().isEmpty());

    // Without the server part nothing is sent, so nothing can fail.
    saveSettings(&ok, true, false);
    QVERIFY(ok);
    QVERIFY(DialogFacade::shown().isEmpty());
}

void TestAppSettings::unwritableLocalStoreIsReported()
{
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    bool ok = false;
    loadSettings(&ok, false);
    QVERIFY(ok);
    // A folder where the store's file should be: nothing can be written.
    const QString file = localStore().fileName();
    QVERIFY(QFile::remove(file));
    QVERIFY(QDir().mkpath(file));
    appSettings().maxLogCount = 5;
    saveSettings(&ok, true, true);
    const bool reported = !ok;
    const QList<DialogFacade::Shown> boxes = DialogFacade::shown();
    QDir(file).removeRecursively();
    QVERIFY2(reported, "a local store that was not written is not reported as saved");
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first().title, QString::fromUtf8(saveTitle));
    QCOMPARE(boxes.first().text, QString::fromUtf8(saveText));
    // The server part was saved all the same.
    QCOMPARE(serverMap().count("FTPPORT"), size_t(1));
}

void TestAppSettings::numberTexts()
{
    QCOMPARE(ftpPortFromText(QStringLiteral("21")), quint16(21));
    QCOMPARE(ftpPortFromText(QStringLiteral(" 990 ")), quint16(990));
    QCOMPARE(ftpPortFromText(QStringLiteral("65535")), quint16(65535));
    QCOMPARE(ftpPortFromText(QStringLiteral("65536")), quint16(0));
    QCOMPARE(ftpPortFromText(QStringLiteral("-21")), quint16(0));
    QCOMPARE(ftpPortFromText(QStringLiteral("21abc")), quint16(0));
    QCOMPARE(ftpPortFromText(QString()), quint16(0));

    // Whole numbers stay integer texts, even large ones.
    QCOMPARE(maxSingleFileSizeToText(0.0f), QStringLiteral("0"));
    QCOMPARE(maxSingleFileSizeToText(5000000.0f), QStringLiteral("5000000"));
    QCOMPARE(maxSingleFileSizeToText(5242881.0f), QStringLiteral("5242881"));
    QCOMPARE(maxSingleFileSizeToText(16777216.0f), QStringLiteral("16777216"));
    // Anything else: the shortest text that reads back as the same float.
    QCOMPARE(maxSingleFileSizeToText(0.1f), QStringLiteral("0.1"));
    QCOMPARE(maxSingleFileSizeToText(2.5f), QStringLiteral("2.5"));
    for (const float v : { 0.1f, 1.0f / 3.0f, 1e20f, 123.456f, 3.4e38f }) {
        bool ok = false;
        QCOMPARE(maxSingleFileSizeToText(v).toFloat(&ok), v);
        QVERIFY(ok);
    }
}

void TestAppSettings::endpointFromInstallationFile()
{
    QCOMPARE(serviceEndpoint(), db->endpoint());

    const QString ini = installDir->filePath(QStringLiteral("altro.ini"));
    setInstallationFilePath(ini);
    QCOMPARE(installationFilePath(), ini);
    const auto write = [&](const QByteArray &content) {
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    };

    // The obsolete address is replaced by its successor, any other is kept.
    write("[Service]\nEndpoint=postgresql://lab:pw@vecchio:5432/vendra\n"
          "ObsoleteEndpoint=postgresql://lab:pw@vecchio:5432/vendra\n"
          "SuccessorEndpoint=postgresql://lab:pw@nuovo:5432/vendra\n");
    QCOMPARE(serviceEndpoint(), QByteArray("postgresql://lab:pw@nuovo:5432/vendra"));
    write("[Service]\nEndpoint=postgresql://lab:pw@altro:5432/vendra\n"
          "ObsoleteEndpoint=postgresql://lab:pw@vecchio:5432/vendra\n"
          "SuccessorEndpoint=postgresql://lab:pw@nuovo:5432/vendra\n");
    QCOMPARE(serviceEndpoint(), QByteArray("postgresql://lab:pw@altro:5432/vendra"));
    // An obsolete address without a successor is still better than nothing.
    write("[Service]\nEndpoint=sqlite:/srv/v.db\nObsoleteEndpoint=sqlite:/srv/v.db\n");
    QCOMPARE(serviceEndpoint(), QByteArray("sqlite:/srv/v.db"));
    // Commas in an unquoted password do not cut the address.
    write("[Service]\nEndpoint=postgresql://lab:a,b@host:5432/vendra\n");
    QCOMPARE(serviceEndpoint(), QByteArray("postgresql://lab:a,b@host:5432/vendra"));
    write("[Service]\nEndpoint=\"postgresql://lab:a;b@host:5432/vendra\"\n");
    QCOMPARE(serviceEndpoint(), QByteArray("postgresql://lab:a;b@host:5432/vendra"));

    // No Endpoint in the file, or no file at all: the embedded database.
    const QByteArray embedded = "sqlite:"
        + (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
            + QStringLiteral("/vendra2-service.db"))
              .toUtf8();
    write("[Service]\nObsoleteEndpoint=x\n");
    QCOMPARE(serviceEndpoint(), embedded);
    QFile::remove(ini);
    QCOMPARE(serviceEndpoint(), embedded);

    setInstallationFilePath(QString());
    QCOMPARE(installationFilePath(),
        QCoreApplication::applicationDirPath() + QStringLiteral("/vendra2admin.ini"));
}

void TestAppSettings::embeddedEndpointWithoutInstallationFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The test runs in a private home (see main), never in the real one.
    QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    QDir(folder).removeRecursively();
    setInstallationFilePath(installDir->filePath(QStringLiteral("mancante.ini")));
    const QByteArray endpoint = serviceEndpoint();
    QCOMPARE(endpoint, "sqlite:" + (folder + QStringLiteral("/vendra2-service.db")).toUtf8());
    QVERIFY(QFileInfo(folder).isDir());

    // The embedded database works as a service on its own.
    storeCredentials(QStringLiteral("admin"), QStringLiteral("admin"));
    bool ok = false;
    loadSettings(&ok, true);
    QVERIFY2(ok, "the embedded service database answers with the first operator");
    QCOMPARE(QByteArray(vendra2::WsEndpoint.c_str()), endpoint);
}

void TestAppSettings::serviceAccessHelpers()
{
    AppSettings &s = appSettings();
    s.wsUsername = "operatore";
    s.wsPassword = "pàss";
    const std::string endpoint = db->endpoint().toStdString();
    Anagrafica::WsOperatorAuth = Prodotti::WsOperatorAuth = Ordini::WsOperatorAuth = false;
    vendra2::WsOperatorAuth = false;

    applyServiceAccessAnagrafica();
    QCOMPARE(Anagrafica::WsEndpoint, endpoint);
    QCOMPARE(Anagrafica::WsUsername, std::string("operatore"));
    QCOMPARE(Anagrafica::WsPassword, std::string("pàss"));
    QVERIFY(Anagrafica::WsOperatorAuth);
    QVERIFY(!Prodotti::WsOperatorAuth); // one library at a time

    applyServiceAccessProdotti();
    QCOMPARE(Prodotti::WsEndpoint, endpoint);
    QCOMPARE(Prodotti::WsUsername, std::string("operatore"));
    QCOMPARE(Prodotti::WsPassword, std::string("pàss"));
    QVERIFY(Prodotti::WsOperatorAuth);

    applyServiceAccessOrdini();
    QCOMPARE(Ordini::WsEndpoint, endpoint);
    QCOMPARE(Ordini::WsUsername, std::string("operatore"));
    QCOMPARE(Ordini::WsPassword, std::string("pàss"));
    QVERIFY(Ordini::WsOperatorAuth);

    applyServiceAccessVendra2();
    QCOMPARE(vendra2::WsEndpoint, endpoint);
    QCOMPARE(vendra2::WsUsername, std::string("operatore"));
    QCOMPARE(vendra2::WsPassword, std::string("pàss"));
    QVERIFY(vendra2::WsOperatorAuth);

    // Applying unchanged values again keeps the very buffers that worker
    // threads may be reading at that moment.
    const char *const endpointBuffer = Ordini::WsEndpoint.data();
    const char *const passwordBuffer = Ordini::WsPassword.data();
    applyServiceAccessOrdini();
    QVERIFY(Ordini::WsEndpoint.data() == endpointBuffer);
    QVERIFY(Ordini::WsPassword.data() == passwordBuffer);

    // The endpoint is read afresh on each call.
    setInstallationFilePath(installDir->filePath(QStringLiteral("mancante.ini")));
    applyServiceAccessOrdini();
    QVERIFY(Ordini::WsEndpoint != endpoint);
    QVERIFY(QByteArray(Ordini::WsEndpoint.c_str()).startsWith("sqlite:"));
}

int main(int argc, char **argv)
{
    // A private home so that the per-user store and data folder of the test
    // never touch the real ones.
    QTemporaryDir home;
    if (!home.isValid())
        qFatal("no temporary folder");
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vendra2LabTest"));
    QCoreApplication::setApplicationName(QStringLiteral("settings_tests"));
    TestAppSettings test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_appsettings.moc"
