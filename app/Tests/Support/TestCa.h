#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A certificate authority made fresh for this test program (EC P-256, OpenSSL), with one
// server certificate for 127.0.0.1, ::1 and localhost that it signed. Nothing on the
// machine trusts it: a client does only when the test hands it the CA certificate, for
// our own code through the trusted-CA hook (VELMORA_TEST_CA_FILE=caFile()).
class TestCa
{
public:
    // The one CA the local servers of this program use unless told otherwise.
    static const TestCa &shared();

    // A code-signing identity as the codesign stand-in takes it: a PEM file (0600) with a fresh
    // key and a chain whose common names are `commonNames`, signer first and a self-signed
    // root last; the signer's organisational unit (its team) is `team` when given.
    static bool writeSigningIdentity(const QString &path, const QStringList &commonNames, const QString &team = {});
    // The root certificate (PEM) of such an identity: the last certificate of its file; empty
    // when the file holds none.
    static QByteArray signingRootOf(const QString &identityPath);

    // A separate CA, e.g. for a server that a client must refuse.
    TestCa();
    TestCa(const TestCa &) = delete;
    TestCa &operator=(const TestCa &) = delete;

    bool isValid() const;
    QString errorString() const;

    QByteArray caCertificatePem() const;
    QByteArray serverCertificatePem() const;
    QByteArray serverKeyPem() const;

    // The same, as files (certificates 0644, key 0600) for programs that take paths.
    QString caFile() const;
    QString serverCertificateFile() const;
    QString serverKeyFile() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_caPem;
    QByteArray m_serverPem;
    QByteArray m_serverKeyPem;
    QString m_error;
};
