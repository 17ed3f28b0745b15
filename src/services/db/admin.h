#pragma once

// Maintenance entry points of the service database, for tools and tests.
// Only Qt Core types appear here so that code without Qt SQL can include it.

#include "../vendra2impostazioni.h"

#include <QByteArray>
#include <QString>

namespace v2db
{

// Closes and forgets the calling thread's pooled connection to `endpoint`
// (connections of threads that ended are already gone). Needed before a
// database file is removed or a PostgreSQL database is dropped.
void closeConnections(const QByteArray &endpoint);

// Creates / drops a PostgreSQL database `name` through `adminEndpoint`
// ("postgresql://user:password@host:port/database" of a user allowed to do
// so). `name` must be a plain identifier. Throw Vendra2Exception on failure.
void createPostgresDatabase(const QByteArray &adminEndpoint, const QString &name);
void dropPostgresDatabase(const QByteArray &adminEndpoint, const QString &name);

// `adminEndpoint` with its database part replaced by `name`.
QByteArray withDatabase(const QByteArray &adminEndpoint, const QString &name);

// Test hook: the PBKDF2 iteration count this process gives new password
// hashes (and the stand-in derivation for unknown user names); 0 restores
// the default, 25000. Only test fixtures lower it, to keep test suites
// fast; a stored hash always verifies with the count written in it.
void setPasswordHashIterationsForTests(int iterations);

} // namespace v2db

namespace vendra2
{

// Records a new program release for a component, on the service database;
// the newest record is what Aggiornamento::ottieniAggiornamento returns.
// Needs operator authentication and a valid operator, like statoPubblicazioni. Throws
// Aggiornamento::AggiornamentoException.
void registraAggiornamento(const Aggiornamento::AggiornamentoItem &item);

// Number of publications recorded by Aggiornamento::pubblicaAggiornamento
// and the time of the last one (0 when none).
struct StatoPubblicazioni {
    int conteggio = 0;
    qint64 ultima = 0;
};
StatoPubblicazioni statoPubblicazioni();

} // namespace vendra2
