/*
 * Pins the built-in S3 presets value by value, and the lookup that finds a preset's position from
 * a provider id. Presets are addressed by position, so their order counts as much as their
 * content. Ids are not unique, which is why the lookup has a rule for the first match.
 */
#include "Remotes/S3Provider.h"

#include <gtest/gtest.h>

#include "Support/QtPrinters.h"

using namespace Qt::StringLiterals;

namespace
{

TEST(S3ProviderTest, TheSevenPresetsInOrder)
{
    const QList<S3Provider> &all = S3Provider::all();
    // An assertion, since the loop below reads the expected lists by the same index and a longer
    // preset list would run past their ends.
    ASSERT_EQ(all.size(), 7);
    const QStringList ids {
        u"AWS"_s, u"Cloudflare"_s, u"Other"_s, u"Wasabi"_s, u"DigitalOcean"_s, u"Minio"_s, u"Other"_s
    };
    const QStringList titles { u"Amazon Web Services"_s,
        u"Cloudflare R2"_s,
        u"Backblaze B2"_s,
        u"Wasabi"_s,
        u"DigitalOcean Spaces"_s,
        u"MinIO (self-hosted)"_s,
        u"Other (custom endpoint)"_s };
    const QList<std::optional<QString>> regions {
        u"us-east-1"_s, u"auto"_s, std::nullopt, u"us-east-1"_s, u"nyc3"_s, u"us-east-1"_s, std::nullopt
    };
    const QList<std::optional<QString>> examples { std::nullopt,
        u"https://<account-id>.r2.cloudflarestorage.com"_s,
        u"https://s3.<region>.backblazeb2.com"_s,
        u"https://s3.<region>.wasabisys.com"_s,
        u"https://<region>.digitaloceanspaces.com"_s,
        u"http://192.168.1.50:9000"_s,
        u"https://s3.example.com"_s };
    for (qsizetype i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(all[i].id, ids[i]);
        EXPECT_EQ(all[i].title, titles[i]);
        EXPECT_EQ(all[i].defaultRegion, regions[i]);
        EXPECT_EQ(all[i].endpointExample, examples[i]);
        // Only Amazon Web Services goes without an endpoint (and without an example of one).
        EXPECT_EQ(all[i].needsEndpoint, i != 0);
        // Path style only for the services that need it: not AWS, not R2.
        EXPECT_EQ(all[i].usesPathStyleByDefault(), i >= 2);
    }
    // The two "Other" presets are still two presets.
    EXPECT_FALSE(all[2] == all[6]);
}

TEST(S3ProviderTest, PresetIndexIsTheFirstExactMatch)
{
    // `Other` stands at positions 2 and 6 and gives 2, so the last preset cannot be reached
    // through its id. Case and blanks count: `minio` and `AWS ` find nothing, and neither does an
    // empty text.
    const std::pair<QString, std::optional<int>> cases[] = {
        { u"AWS"_s, 0 },
        { u"Cloudflare"_s, 1 },
        { u"Other"_s, 2 },
        { u"Wasabi"_s, 3 },
        { u"DigitalOcean"_s, 4 },
        { u"Minio"_s, 5 },
        { u"minio"_s, std::nullopt },
        { u"aws"_s, std::nullopt },
        { u"MinIO"_s, std::nullopt },
        { u"Ceph"_s, std::nullopt },
        { u"AWS "_s, std::nullopt },
        { u""_s, std::nullopt },
    };
    for (const auto &[provider, index] : cases)
        EXPECT_EQ(S3Provider::presetIndex(provider), index) << provider.toStdString();
}

} // namespace
