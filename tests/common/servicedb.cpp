#include "servicedb.h"

#include "../../src/services/db/admin.h"
#include "../../src/services/vendra2impostazioni.h"

#include <QTemporaryDir>
#include <QUuid>
#include <QtGlobal>

namespace v2test
{

TempServiceDb::TempServiceDb()
{
    v2db::setPasswordHashIterationsForTests(1000);
    m_backend = qEnvironmentVariable("V2_TEST_BACKEND", QStringLiteral("sqlite")).toLower();
    if (m_backend == QLatin1String("postgresql")) {
        m_adminEndpoint = qgetenv("V2_TEST_PG_ENDPOINT");
        if (m_adminEndpoint.isEmpty())
            qFatal("V2_TEST_BACKEND=postgresql needs V2_TEST_PG_ENDPOINT "
                   "(postgresql://user:password@host:port/database of a superuser); "
                   "scripts/test starts such a server");
        m_dbName = QStringLiteral("v2t_") + QUuid::createUuid().toString(QUuid::Id128).toLower();
        try {
            v2db::createPostgresDatabase(m_adminEndpoint, m_dbName);
        } catch (const Vendra2Exception &e) {
            qFatal("cannot create the test database %s: %s", qPrintable(m_dbName),
                e.getMessage().c_str());
        }
        m_endpoint = v2db::withDatabase(m_adminEndpoint, m_dbName);
    } else if (m_backend == QLatin1String("sqlite")) {
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            qFatal("cannot create a temporary folder for the test database");
        m_endpoint = "sqlite:" + m_dir->filePath(QStringLiteral("service.db")).toUtf8();
    } else {
        qFatal("V2_TEST_BACKEND must be \"sqlite\" or \"postgresql\", not \"%s\"",
            qPrintable(m_backend));
    }
}

TempServiceDb::~TempServiceDb()
{
    v2db::closeConnections(m_endpoint);
    if (!m_dbName.isEmpty()) {
        try {
            v2db::dropPostgresDatabase(m_adminEndpoint, m_dbName);
        } catch (const Vendra2Exception &e) {
            qWarning("cannot drop the test database %s: %s", qPrintable(m_dbName),
                e.getMessage().c_str());
        }
    }
}

QByteArray TempServiceDb::endpoint() const
{
    return m_endpoint;
}

QString TempServiceDb::backend() const
{
    return m_backend;
}

void TempServiceDb::applyToLibraries(const std::string &user, const std::string &password) const
{
    setServiceAccess({ m_endpoint.toStdString(), user, password, true });
}

AltroServizio::AltroServizio(ServiceAccess access)
    : m_prima(serviceAccess())
{
    setServiceAccess(std::move(access));
}

AltroServizio::AltroServizio(const std::string &endpoint)
    : AltroServizio([&] {
        ServiceAccess a = *serviceAccess();
        a.WsEndpoint = endpoint;
        return a;
    }())
{
}

AltroServizio::~AltroServizio()
{
    setServiceAccess(*m_prima);
}

std::map<std::string, std::string> TempServiceDb::serverSettings() const
{
    applyToLibraries();
    return Impostazione().listaImpostazioni();
}

void TempServiceDb::setServerSettings(const std::map<std::string, std::string> &settings) const
{
    applyToLibraries();
    Impostazione().settaImpostazioni(settings);
}

} // namespace v2test
