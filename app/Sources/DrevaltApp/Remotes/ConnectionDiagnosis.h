#pragma once

#include <optional>

#include <QString>

// Reads a failed connection test of an S3, SFTP or FTP account and puts it in plain words
// with a next step, ending with the error as received. Pure: the outcome alone decides.
namespace ConnectionDiagnosis
{

struct Outcome {
    bool ok = false;
    QString message;
    bool operator==(const Outcome &) const = default;
};

// An S3 global bucket listing denied for want of s3:ListAllMyBuckets (exactly that case)
// means the keys work: a success with the scoped-policy explanation. Everything else passes.
Outcome diagnoseS3TestFailure(const QString &type, bool ok, const QString &message);
// Refused, unreachable, changed host key, rejected or failed sign-in; first matching rule
// wins. Other types, successes and unknown texts pass unchanged.
Outcome diagnoseSFTPOrFTPTestFailure(const QString &type, bool ok, const QString &message);
// The S3 rule, then, when it changed nothing, the SFTP and FTP rules.
Outcome diagnose(const QString &type, const Outcome &tested);

// The host:port the first "dial tcp" of the text names; none without one.
std::optional<QString> dialTarget(const QString &text);
// The whole number after the last ":" as written; none without a ":" or such a number.
std::optional<QString> portText(const QString &hostPort);

// What an S3 account with an Express endpoint reports instead of being tested.
Outcome expressOutcome(const QString &endpoint);
// Whether an endpoint setting names an S3 Express endpoint.
bool isExpressEndpoint(const QString &endpoint);

} // namespace ConnectionDiagnosis
