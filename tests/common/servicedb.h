#pragma once

// A fresh, empty service database for one test: with V2_TEST_BACKEND
// "sqlite" (default) a file in a temporary folder, with "postgresql" a
// database v2t_<random> made through V2_TEST_PG_ENDPOINT (a superuser) and
// dropped by the destructor. Schema and operator "admin"/"admin" come on
// first use. New password hashes in this process take 1000 rounds (a test
// of the hashing restores the default with
// v2db::setPasswordHashIterationsForTests(0)). Link with v2services.

#include "../../src/services/serviceaccess.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <string>

class QTemporaryDir;

namespace v2test
{

class TempServiceDb
{
public:
    TempServiceDb();
    ~TempServiceDb();
    TempServiceDb(const TempServiceDb &) = delete;
    TempServiceDb &operator=(const TempServiceDb &) = delete;

    // "sqlite:<file>" or "postgresql://user:password@host:port/v2t_<random>".
    QByteArray endpoint() const;

    // Points every service call at this database, as `user`.
    void applyToLibraries(
        const std::string &user = "admin", const std::string &password = "admin") const;

    QString backend() const;

    // The service's settings map, read and written as "admin".
    std::map<std::string, std::string> serverSettings() const;
    void setServerSettings(const std::map<std::string, std::string> &settings) const;

private:
    QString m_backend;
    QByteArray m_endpoint;
    QByteArray m_adminEndpoint; // postgresql only
    QString m_dbName; // postgresql only
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Service access changed for as long as the object lives (an endpoint that
// cannot be reached, an anonymous caller), then put back.
class AltroServizio
{
public:
    explicit AltroServizio(ServiceAccess access);
    explicit AltroServizio(const std::string &endpoint);
    ~AltroServizio();
    AltroServizio(const AltroServizio &) = delete;
    AltroServizio &operator=(const AltroServizio &) = delete;

private:
    std::shared_ptr<const ServiceAccess> m_prima;
};

} // namespace v2test
