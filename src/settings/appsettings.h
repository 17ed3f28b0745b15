#pragma once

// The program-wide settings: local per-user values from the platform's
// settings store and the lab's values from the service's settings map, both
// held in one AppSettings object that every window reads directly. Only the
// GUI thread reads or writes it.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>

class AppSettings
{
public:
    // --- local store (per user) -----------------------------------------
    int maxLogCount = 10000;
    int logLevel = 7; // bit 1 warnings, bit 2 information, bit 4 errors
    QByteArray wsUsername;
    QByteArray wsPassword;
    bool checkUpdatesAtStartup = true;
    bool printQueueSetState = false;
    bool connectAtStartup = false;
    bool stampaAutomatica = false;
    int stampaAutomaticaCopie = 0;
    QString stampaAutomaticaNomeStampante = QStringLiteral("0");
    bool impostaStatoAutomatico = false;
    int impostaStatoAutomaticoSu = 0;
    unsigned int ftpBufferSize = 16384;
    // This station among those that receive orders from one service: made
    // up once (host name and a random suffix) and kept in the local store,
    // so it stays the same across restarts and differs between stores.
    QString postazione;
    // Minutes an order held by a station that shows no progress stays its own.
    int durataPresaInCarico = 30;

    // --- service settings map -------------------------------------------
    QString ftpHost;
    quint16 ftpPort = 0;
    QString ftpUsername;
    QString ftpPassword;
    QString ftpRoot;
    QString ordineRigaFileDownloadPath;
    float ordineRigaFileMaxSingleFileSize = 0.0f;
    // The text the service held: written back as it was while the value is
    // unchanged, since a 32-bit float cannot hold every integer it may carry.
    QString ordineRigaFileMaxSingleFileSizeText;
    QString stampaFotograficaFileNameExpression = defaultFileNameExpression();
    QString stampaFotograficaPathExpression;
    QString pathAntepost;
    QString pathAccoda;
    QString paypalBusiness;

    static QString defaultFileNameExpression() { return QStringLiteral("<numerofile>(<qta>)"); }

    // Back to the values of a fresh installation (used by tests).
    void resetToDefaults() { *this = AppSettings(); }
};

// The one program-wide instance.
AppSettings &appSettings();

// What loading or saving the settings came to: on failure, the title and
// text of the warning the caller shows the operator.
struct SettingsResult {
    bool ok = true;
    QString title;
    QString message;
};

// Fills appSettings() from the local store and then from the service. The
// local values are loaded even when the service cannot be reached.
SettingsResult loadSettings();

// Writes appSettings() to the local store and, with saveServer, the service
// part to the service's settings map. The local values are written in any
// case; the result fails when either part failed.
SettingsResult saveSettings(bool saveServer);

// Texts of the service settings map <-> field conversions, shared with the
// settings dialog and the tests.
quint16 ftpPortFromText(const QString &text); // empty, invalid or out of range: 0
QString maxSingleFileSizeToText(float value);

// What is written back for ORDINERIGAFILEMAXSINGLEFILESIZE: the loaded text
// while it still reads as the value, otherwise the value's own text.
QString maxSingleFileSizeToServer(float value, const QString &loadedText);

// Reloads the settings, lets `applyFields` put what the caller edits on top
// and saves, so that every other key keeps what the store and the service
// hold now (never the empty or stale values of an earlier failed load or
// another workstation's older state). With `saveServer` the service part is
// written too, and a failed reload stops before anything is saved. Finally
// reloads. The result is the first failure met (the caller shows it), or
// the final reload's success.
SettingsResult storeSettings(
    const std::function<void(AppSettings &)> &applyFields, bool saveServer);

// The installation file beside the program:
//   <program folder>/vendra2admin.ini
//   [Service]
//   Endpoint=postgresql://user:password@host:5432/database
//   ObsoleteEndpoint=...   (an address no longer in service)
//   SuccessorEndpoint=...  (used instead when Endpoint equals ObsoleteEndpoint)
// Quote a value that contains a comma or a semicolon.
QString installationFilePath();
// Points at another installation file (tests, tools); empty restores the
// file beside the program.
void setInstallationFilePath(const QString &path);

// The service endpoint of this installation: the file's Endpoint (mapped from
// the obsolete address to its successor), or without one the embedded
// database "sqlite:<per-user application data folder>/vendra2-service.db",
// whose folder is created here when missing.
// A file that exists but cannot be used leaves the endpoint read last
// (none before the first sound reading).
QByteArray serviceEndpoint();
// Why the installation file cannot be used (it exists but cannot be read,
// is not a settings file, or names an unusable endpoint), as the message
// that stops the start-up; empty when it is sound or missing.
QString installationFileProblem();

// An endpoint as shown to people (about box, event log, settings): a
// password in it is left out.
QString endpointWithoutPassword(const QString &endpoint);
QString displayedServiceEndpoint();

// Publishes the service access of this installation (endpoint, the
// operator's credentials from appSettings(), operator authentication) to
// every service library; called again after a change of either.
void applyServiceAccess();
