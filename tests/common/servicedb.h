#pragma once

// A fresh, empty service database for one test (or one test case).
//
// The backend follows the environment variable V2_TEST_BACKEND:
//   "sqlite" (default)  a new database file in a temporary folder;
//   "postgresql"        a new database v2t_<random> created through
//                       V2_TEST_PG_ENDPOINT (a PostgreSQL superuser) and
//                       dropped again by the destructor.
// The schema and the default operator ("admin" / "admin", enabled, every
// authorization) appear on first use of the endpoint.
//
// Password hashing is slow on purpose; the constructor lowers the cost of
// new hashes in this test process to 1000 rounds through
// v2db::setPasswordHashIterationsForTests (a test of the hashing itself
// restores the default with setPasswordHashIterationsForTests(0)).
//
// Link the test with v2services.

#include <QByteArray>
#include <QString>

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

    // Sets WsEndpoint, WsUsername, WsPassword and WsOperatorAuth = true of the
    // four service libraries (Anagrafica, Prodotti, Ordini, vendra2).
    void applyToLibraries(
        const std::string &user = "admin", const std::string &password = "admin") const;

    // "sqlite" or "postgresql".
    QString backend() const;

private:
    QString m_backend;
    QByteArray m_endpoint;
    QByteArray m_adminEndpoint; // postgresql only
    QString m_dbName; // postgresql only
    std::unique_ptr<QTemporaryDir> m_dir;
};

} // namespace v2test
