#include "settingsworld.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QtTest>

#include <functional>
#include <memory>

using namespace v2test;

namespace
{

// One field of AppSettings seen through QVariant.
struct Field {
    std::function<QVariant(const AppSettings &)> get;
    std::function<void(AppSettings &, const QVariant &)> set;
};
#define FIELD(f)                                                                                   \
    Field                                                                                          \
    {                                                                                              \
        [](const AppSettings &s) { return QVariant::fromValue(s.f); },                             \
            [](AppSettings &s, const QVariant &v) { s.f = v.value<decltype(s.f)>(); }              \
    }

// The local store: key, field, value a fresh installation reads, a sample.
struct LocalKey {
    const char *key;
    Field field;
    QVariant byDefault;
    QVariant sample;
};
const LocalKey localKeys[] = {
    { "maxLogCount", FIELD(maxLogCount), 10000, 250 },
    { "logLevel", FIELD(logLevel), 7, 5 },
    { "wsUsername", FIELD(wsUsername), QByteArray(), QByteArray("admin") },
    { "wsPassword", FIELD(wsPassword), QByteArray(), QStringLiteral("pässwörd€").toUtf8() },
    { "CheckUpdatesAtStartup", FIELD(checkUpdatesAtStartup), true, false },
    { "PrintQueueSetState", FIELD(printQueueSetState), false, true },
    { "ConnectAtStartup", FIELD(connectAtStartup), false, true },
    { "StampaAutomatica", FIELD(stampaAutomatica), false, true },
    { "StampaAutomaticaCopie", FIELD(stampaAutomaticaCopie), 0, 3 },
    { "StampaAutomaticaNomeStampante", FIELD(stampaAutomaticaNomeStampante), QStringLiteral("0"),
        QStringLiteral("Epson Stylus (Ufficio)") },
    { "ImpostaStatoAutomatico", FIELD(impostaStatoAutomatico), false, true },
    { "ImpostaStatoAutomaticoSu", FIELD(impostaStatoAutomaticoSu), 0, 5 },
    { "FTPBufferSize", FIELD(ftpBufferSize), 16384u, 65536u },
};

// The service's settings map: key, field, a sample as the field holds it.
struct ServerKey {
    const char *key;
    Field field;
    QVariant sample;
};
const ServerKey serverKeys[] = {
    { "FTPHOST", FIELD(ftpHost), QStringLiteral("192.168.1.10") },
    { "FTPPORT", FIELD(ftpPort), QVariant::fromValue(quint16(2121)) },
    { "FTPUSERNAME", FIELD(ftpUsername), QStringLiteral("fotò") },
    { "FTPPASSWORD", FIELD(ftpPassword), QStringLiteral("p'w\"d") },
    { "FTPROOT", FIELD(ftpRoot), QStringLiteral("/ordini") },
    { "PATH_ANTEPOST", FIELD(pathAntepost), QStringLiteral("E:/Lab") },
    { "PATH_ACCODA", FIELD(pathAccoda), QStringLiteral("<data>") },
    { "ORDINERIGAFILEDOWNLOADPATH", FIELD(ordineRigaFileDownloadPath), QStringLiteral("/srv") },
    { "ORDINERIGAFILEMAXSINGLEFILESIZE", FIELD(ordineRigaFileMaxSingleFileSize), 1048576.0f },
    { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", FIELD(stampaFotograficaFileNameExpression),
        QStringLiteral("<nomefile>") },
    { "STAMPA_FOTOGRAFICA_PATH_EXPRESSION", FIELD(stampaFotograficaPathExpression),
        QStringLiteral("<carta>") },
    { "PAYPAL_BUSINESS", FIELD(paypalBusiness), QStringLiteral("Società S.r.l.") },
};

} // namespace

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void init() { w = std::make_unique<SettingsWorld>(); }
    void cleanup() { w.reset(); }

    void localKeysRoundTrip()
    {
        // Nothing stored: no credentials, so the service part fails, but every
        // local value is the fresh installation's.
        AppSettings &s = appSettings();
        for (const LocalKey &k : localKeys)
            k.field.set(s, k.sample);
        QVERIFY(!loadSettings().ok);
        for (const LocalKey &k : localKeys)
            QVERIFY2(k.field.get(s) == k.byDefault, k.key);

        for (const LocalKey &k : localKeys)
            k.field.set(s, k.sample);
        QVERIFY(saveSettings(false).ok);
        s.resetToDefaults();
        loadSettings();
        const QSettings store = localStore();
        for (const LocalKey &k : localKeys) {
            QVERIFY2(store.contains(QLatin1String(k.key)), k.key);
            QVERIFY2(k.field.get(s) == k.sample, k.key);
        }

        // A hand-broken store reads as absent rather than as zero.
        localStore().setValue(QStringLiteral("FTPBufferSize"), QStringLiteral("tanto"));
        localStore().setValue(QStringLiteral("maxLogCount"), QStringLiteral("molti"));
        loadSettings();
        QCOMPARE(s.ftpBufferSize, 16384u);
        QCOMPARE(s.maxLogCount, 10000);
    }

    void serverKeysRoundTrip()
    {
        w->storeCredentials();
        QVERIFY(loadSettings().ok);
        AppSettings &s = appSettings();
        for (const ServerKey &k : serverKeys)
            k.field.set(s, k.sample);
        QVERIFY(saveSettings(true).ok);
        const ServerMap map = w->serverMap();
        s.resetToDefaults();
        QVERIFY(loadSettings().ok);
        for (const ServerKey &k : serverKeys) {
            QVERIFY2(map.count(k.key), k.key);
            QVERIFY2(k.field.get(s) == k.sample, k.key);
        }

        // Saving without the server part leaves the map alone.
        s.ftpHost = QStringLiteral("cambiato");
        QVERIFY(saveSettings(false).ok);
        QVERIFY(w->serverMap() == map);

        // Texts a field cannot hold read as nothing; an emptied file-name
        // expression falls back to the default.
        w->db.setServerSettings(
            { { "FTPPORT", "abc" }, { "ORDINERIGAFILEMAXSINGLEFILESIZE", "molto" },
                { "STAMPA_FOTOGRAFICA_FILENAME_EXPRESSION", "" } });
        QVERIFY(loadSettings().ok);
        QCOMPARE(s.ftpPort, quint16(0));
        QCOMPARE(s.ordineRigaFileMaxSingleFileSize, 0.0f);
        QCOMPARE(s.stampaFotograficaFileNameExpression, QStringLiteral("<numerofile>(<qta>)"));
    }

    void failedLoadKeepsLocalValues()
    {
        w->storeCredentials();
        w->db.setServerSettings({ { "FTPHOST", "ftp.lab" } });
        QVERIFY(loadSettings().ok);

        // Wrong password (or unknown user) and a local value changed behind the
        // program's back: the local part loads, the server values stay.
        for (const char *user : { "admin", "nessuno" }) {
            w->storeCredentials(QString::fromLatin1(user), QStringLiteral("sbagliata"));
            localStore().setValue(QStringLiteral("maxLogCount"), 77);
            w->db.setServerSettings({ { "FTPHOST", "nuovo" } });
            const SettingsResult r = loadSettings();
            QVERIFY(!r.ok);
            QCOMPARE(r.title, QStringLiteral("Caricamento Impostazioni"));
            QVERIFY(r.message.contains(QStringLiteral("Controllare le credenziali")));
            QCOMPARE(appSettings().maxLogCount, 77);
            QCOMPARE(appSettings().ftpHost, QStringLiteral("ftp.lab"));
        }
    }

    // A save that fails says so, titled after the action; each part is saved
    // on its own.
    void failedSaveIsReported()
    {
        // Wrong credentials: the service's own reason on a line of its own; the
        // local keys are written regardless, and without the server part nothing
        // can fail.
        w->storeCredentials(QStringLiteral("admin"), QStringLiteral("sbagliata"));
        QVERIFY(!loadSettings().ok);
        appSettings().ftpHost = QStringLiteral("mai salvato");
        appSettings().stampaAutomaticaCopie = 9;
        SettingsResult r = saveSettings(true);
        QCOMPARE(r.title, QStringLiteral("Salvataggio Impostazioni"));
        QVERIFY2(!r.ok && r.message.contains(QStringLiteral("\r\nCredenziali non valide")),
            qPrintable(r.message));
        QCOMPARE(localStore().value(QStringLiteral("StampaAutomaticaCopie")).toInt(), 9);
        QCOMPARE(w->serverMap().count("FTPHOST"), size_t(0));
        QVERIFY(saveSettings(false).ok);

        // A folder where the store's file should be: nothing can be written
        // locally, and the server part is saved all the same.
        w->storeCredentials();
        QVERIFY(loadSettings().ok);
        const QString file = localStore().fileName();
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        r = saveSettings(true);
        QDir(file).removeRecursively();
        QVERIFY2(!r.ok, "a local store that was not written is not reported as saved");
        QCOMPARE(w->serverMap().count("FTPPORT"), size_t(1));
    }

    void numberTexts()
    {
        const std::pair<const char *, int> ports[] = { { "21", 21 }, { " 990 ", 990 },
            { "65535", 65535 }, { "65536", 0 }, { "-21", 0 }, { "21abc", 0 }, { "", 0 } };
        for (const auto &p : ports)
            QCOMPARE(ftpPortFromText(QString::fromLatin1(p.first)), quint16(p.second));

        // Whole numbers stay integer texts, even large ones; anything else is the
        // shortest text that reads back as the same float.
        QCOMPARE(maxSingleFileSizeToText(0.0f), QStringLiteral("0"));
        QCOMPARE(maxSingleFileSizeToText(5242881.0f), QStringLiteral("5242881"));
        QCOMPARE(maxSingleFileSizeToText(16777216.0f), QStringLiteral("16777216"));
        QCOMPARE(maxSingleFileSizeToText(0.1f), QStringLiteral("0.1"));
        for (const float v : { 1.0f / 3.0f, 1e20f, 123.456f, 3.4e38f })
            QCOMPARE(maxSingleFileSizeToText(v).toFloat(), v);
    }

    void endpointFromInstallationFile_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QByteArray>("endpoint"); // empty: the embedded database
        const QByteArray vecchio = "postgresql://lab:pw@vecchio:5432/vendra";
        const QByteArray nuovo = "postgresql://lab:pw@nuovo:5432/vendra";
        const QByteArray altro = "postgresql://lab:pw@altro:5432/vendra";
        const QByteArray obsolete = "\nObsoleteEndpoint=" + vecchio;
        const QByteArray successor = "\nSuccessorEndpoint=" + nuovo;
        QTest::newRow("obsolete replaced") << "Endpoint=" + vecchio + obsolete + successor << nuovo;
        QTest::newRow("other kept") << "Endpoint=" + altro + obsolete + successor << altro;
        // An obsolete address without a successor is still better than nothing.
        QTest::newRow("no successor") << "Endpoint=" + vecchio + obsolete << vecchio;
        // Commas or semicolons in the password do not cut the address.
        QTest::newRow("comma") << QByteArray("Endpoint=postgresql://lab:a,b@host/v")
                               << QByteArray("postgresql://lab:a,b@host/v");
        QTest::newRow("semicolon") << QByteArray("Endpoint=\"postgresql://lab:a;b@host/v\"")
                                   << QByteArray("postgresql://lab:a;b@host/v");
        QTest::newRow("no file") << QByteArray() << QByteArray();
    }

    void endpointFromInstallationFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, endpoint);
        const QString ini = w->installDir.filePath(QStringLiteral("altro.ini"));
        setInstallationFilePath(ini);
        QFile file(ini);
        if (!content.isNull()) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Service]\n" + content + "\n");
            file.close();
        }
        const QByteArray embedded = "sqlite:"
            + (QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                + QStringLiteral("/vendra2-service.db"))
                  .toUtf8();
        QCOMPARE(serviceEndpoint(), endpoint.isEmpty() ? embedded : endpoint);
    }

    void serviceAccessFollowsSettings()
    {
        appSettings().wsUsername = "operatore";
        appSettings().wsPassword = "pàss";
        applyServiceAccess();
        const auto access = serviceAccess();
        QCOMPARE(std::make_tuple(access->WsEndpoint, access->WsUsername, access->WsPassword,
                     access->WsOperatorAuth),
            std::make_tuple(w->db.endpoint().toStdString(), std::string("operatore"),
                std::string("pàss"), true));

        // Without an installation file: the embedded database, in a folder made
        // on demand (in the private home, see main, never the real one), works
        // as a service on its own. The endpoint is read afresh each time; a
        // snapshot already taken keeps its own.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(folder.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
        QDir(folder).removeRecursively();
        setInstallationFilePath(w->installDir.filePath(QStringLiteral("mancante.ini")));
        w->storeCredentials();
        QVERIFY2(
            loadSettings().ok, "the embedded service database answers with the first operator");
        QVERIFY(QDir(folder).exists());
        QCOMPARE(QByteArray::fromStdString(serviceAccess()->WsEndpoint), serviceEndpoint());
        QVERIFY(serviceEndpoint().startsWith("sqlite:" + folder.toUtf8()));
        QCOMPARE(access->WsEndpoint, w->db.endpoint().toStdString());

        // Without a path set, the file beside the program.
        setInstallationFilePath(QString());
        QCOMPARE(installationFilePath(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/vendra2admin.ini"));
    }

private:
    std::unique_ptr<SettingsWorld> w;
};

V2_SETTINGS_TEST_MAIN(TestAppSettings, QCoreApplication, "settings_tests")

#include "tst_appsettings.moc"
