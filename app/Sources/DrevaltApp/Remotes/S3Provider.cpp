/*
 * Holds the fixed list of S3 services and answers questions about it by id or position.
 */
#include "Remotes/S3Provider.h"

using namespace Qt::StringLiterals;

const QList<S3Provider> &S3Provider::all()
{
    // Positions identify presets, so inserting or reordering rows changes what a position kept
    // elsewhere refers to.
    static const QList<S3Provider> presets {
        { u"AWS"_s, u"Amazon Web Services"_s, u"us-east-1"_s, std::nullopt, false },
        { u"Cloudflare"_s, u"Cloudflare R2"_s, u"auto"_s, u"https://<account-id>.r2.cloudflarestorage.com"_s, true },
        { u"Other"_s, u"Backblaze B2"_s, std::nullopt, u"https://s3.<region>.backblazeb2.com"_s, true },
        { u"Wasabi"_s, u"Wasabi"_s, u"us-east-1"_s, u"https://s3.<region>.wasabisys.com"_s, true },
        { u"DigitalOcean"_s, u"DigitalOcean Spaces"_s, u"nyc3"_s, u"https://<region>.digitaloceanspaces.com"_s, true },
        { u"Minio"_s, u"MinIO (self-hosted)"_s, u"us-east-1"_s, u"http://192.168.1.50:9000"_s, true },
        { u"Other"_s, u"Other (custom endpoint)"_s, std::nullopt, u"https://s3.example.com"_s, true },
    };
    return presets;
}

bool S3Provider::usesPathStyleByDefault() const
{
    // Decided by id, so both "Other" presets get the same answer, and a newly added id uses path
    // style unless it is excluded here.
    return id != u"AWS"_s && id != u"Cloudflare"_s;
}

std::optional<int> S3Provider::presetIndex(const QString &provider)
{
    const QList<S3Provider> &presets = all();
    for (qsizetype i = 0; i < presets.size(); ++i) {
        // The scan stops at the first match, which makes the row order decide between presets
        // sharing an id.
        if (presets[i].id == provider)
            return static_cast<int>(i);
    }
    return std::nullopt;
}
