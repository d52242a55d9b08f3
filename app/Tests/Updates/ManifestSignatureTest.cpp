#include "Updates/ManifestSignature.h"

#include <functional>
#include <ostream>

#include <gtest/gtest.h>

#include <QString>

#include "Foundation/AppVersion.h"
#include "Foundation/ProductKeys.h"
#include "Foundation/ProductSettings.h"
#include "ManifestSigner.h"
#include "Support/QtPrinters.h"
#include "Support/TestBundle.h"
#include "Updates/ManifestV2.h"

using namespace Qt::StringLiterals;
using ManifestSignature::verifyManifestSignature;

namespace
{

class SignedBodies : public testing::Test
{
protected:
    void SetUp() override
    {
        m_body = ManifestSigner::body();
        m_signature = ManifestSigner::signatureFor(m_body, m_key);
        ASSERT_EQ(m_signature.size(), 64) << "the Python signer did not run";
    }

    // The body as sent: the placeholder replaced by `signature`.
    QByteArray sent(const QByteArray &body, const QString &signature) const
    {
        QByteArray copy = body;
        return copy.replace("@SIGNATURE@", signature.toUtf8());
    }

    bool verifies(const QByteArray &body, const QString &signature) const
    {
        return verifyManifestSignature(sent(body, signature), signature, m_key);
    }

    const QString m_key = ManifestSigner::freshKey();
    QByteArray m_body;
    QString m_signature;
};

TEST_F(SignedBodies, ABodyFromTheIndependentSignerVerifies)
{
    EXPECT_TRUE(verifies(m_body, m_signature));
    const auto decoded = ManifestV2::decode(sent(m_body, m_signature));
    ASSERT_TRUE(decoded.ok()) << decoded.error().description.toStdString();
    EXPECT_EQ(decoded.value().signature, m_signature);
}

TEST_F(SignedBodies, SignatureTextRules)
{
    struct Row {
        const char *name;
        std::function<QString(const QString &)> change;
        bool verifies;
    };
    const Row rows[] = {
        { "UpperCaseHex", [](const QString &s) { return s.toUpper(); }, true },
        { "LeadingSpace", [](const QString &s) { return u' ' + s; }, false },
        { "TrailingSpace", [](const QString &s) { return s + u' '; }, false },
        { "Truncated", [](const QString &s) { return s.left(63); }, false },
        { "OneDigitChanged",
            [](const QString &s) { return QString(s).replace(0, 1, s[0] == u'0' ? u"1"_s : u"0"_s); },
            false },
        { "Empty", [](const QString &) { return QString(); }, false },
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(verifies(m_body, row.change(m_signature)), row.verifies);
    }
}

TEST_F(SignedBodies, LayoutDoesNotMatterButEveryValueDoes)
{
    // The same document re-ordered and laid out differently keeps its signature.
    const QByteArray reordered = R"({"signature":"@SIGNATURE@","support":{"docs_url":"https://example.test/docs",
        "email":"help@example.test"},"expires_at":"2026-12-02T09:00:00Z","issued_at":"2026-11-02T09:00:00Z",


        "behaviour":{"max_devices":3,"feature_flags":{"junk":true,"collab_sync":false,"collab":true},
        "telemetry":{"perf_sample_minutes":30,"events":true,"perf":false,"crash":true},
        "auto_check_updates_interval_hours":6,"auto_check_updates":true},
        "sha256":"9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08",
        "release_notes_url":"https://example.test/notes/2.4.1",
        "download_url":"https:\/\/downloads.example.test\/Velmora-2.4.1.dmg",
        "min_supported_app_version":"1.0.0","released_at":"2026-11-02T09:00:00Z","build":412,"version":"2.4.1"})";
    EXPECT_TRUE(verifies(reordered, m_signature));

    struct Row {
        const char *name;
        QByteArray from;
        QByteArray to;
    };
    const Row changes[] = {
        { "ValueChanged", "\"build\": 412", "\"build\": 413" },
        { "FlagFlipped", "\"collab_sync\": false", "\"collab_sync\": true" },
        { "IgnoredMemberAdded", "\"build\": 412,", "\"build\": 412, \"rollout\": 5," },
        { "NestedSignatureAdded", "\"max_devices\": 3", "\"max_devices\": 3, \"signature\": \"x\"" },
        { "UrlChanged", "Velmora-2.4.1.dmg", "Velmora-2.4.2.dmg" },
    };
    for (const Row &row : changes) {
        SCOPED_TRACE(row.name);
        QByteArray changed = m_body;
        changed.replace(row.from, row.to);
        ASSERT_NE(changed, m_body);
        EXPECT_FALSE(verifies(changed, m_signature));
    }
}

TEST_F(SignedBodies, ANestedSignatureIsCoveredByTheSignature)
{
    const QByteArray body = ManifestSigner::body(u"2.4.1"_s, R"("extra": {"signature": "inner"},)");
    const QString signature = ManifestSigner::signatureFor(body, m_key);
    EXPECT_TRUE(verifies(body, signature));
    QByteArray changed = body;
    changed.replace("\"inner\"", "\"other\"");
    EXPECT_FALSE(verifies(changed, signature));
}

TEST_F(SignedBodies, ASignerThatLeavesSlashesUnescapedIsRefused)
{
    const QString unescaped = ManifestSigner::signatureFor(m_body, m_key, false);
    ASSERT_EQ(unescaped.size(), 64);
    EXPECT_NE(unescaped, m_signature);
    EXPECT_FALSE(verifies(m_body, unescaped));
}

TEST_F(SignedBodies, NonAsciiTextIsSignedAsRawUtf8)
{
    const QByteArray body = ManifestSigner::body(u"2.4.1"_s,
        "\"contact\": \"Ren\xc3\xa9"
        "e \xe2\x80\x94 Z\xc3\xbc"
        "rich\",");
    const QString signature = ManifestSigner::signatureFor(body, m_key);
    EXPECT_TRUE(verifies(body, signature));
    // The same character sent as a \u escape is the same text, so the signature holds.
    QByteArray escaped = body;
    escaped.replace("Ren\xc3\xa9"
                    "e",
        "Ren\\u00e9e");
    EXPECT_TRUE(verifies(escaped, signature));
}

TEST_F(SignedBodies, DuplicateMembersAreRefusedAtAnyLevel)
{
    const QByteArray duplicates[] = {
        ManifestSigner::body(u"2.4.1"_s, R"("version": "9.9.9",)"),
        ManifestSigner::body(u"2.4.1"_s, R"("extra": {"a": 1, "a": 1},)"),
        ManifestSigner::body(u"2.4.1"_s, R"("list": [{"b": true, "b": false}],)"),
    };
    for (const QByteArray &body : duplicates) {
        SCOPED_TRACE(body.toStdString());
        // Python keeps the last copy; whatever a signer signed, the body is refused.
        EXPECT_FALSE(verifies(body, ManifestSigner::signatureFor(body, m_key)));
    }
}

TEST_F(SignedBodies, NumbersWithAFractionOrAnExponentHaveNoCanonicalForm)
{
    for (const QByteArray &number : { QByteArray("1.5"),
             QByteArray("2e3"),
             QByteArray("1.0"),
             QByteArray("1e400"),
             QByteArray("123456789012345678901234567890") }) {
        SCOPED_TRACE(number.toStdString());
        const QByteArray body = ManifestSigner::body(u"2.4.1"_s, "\"ratio\": " + number + ",");
        EXPECT_FALSE(ManifestSignature::canonicalText(sent(body, m_signature)));
        EXPECT_FALSE(verifies(body, ManifestSigner::signatureFor(body, m_key)));
    }
}

TEST_F(SignedBodies, BodiesThatAreNoObjectNeverVerify)
{
    const QString emptyKeySignature = ManifestSignature::hmacSHA256Hex(QString(), u"[]"_s);
    EXPECT_FALSE(verifyManifestSignature("[]", emptyKeySignature, m_key));
    EXPECT_FALSE(verifyManifestSignature("", m_signature, m_key));
    EXPECT_FALSE(verifyManifestSignature("{\"version\":", m_signature, m_key));
    EXPECT_FALSE(verifyManifestSignature("{\"v\": \"\xc3\x28\"}", m_signature, m_key));
    EXPECT_FALSE(verifyManifestSignature(
        "{\"a\":" + QByteArray(200000, '[') + QByteArray(200000, ']') + "}", m_signature, m_key));
}

TEST_F(SignedBodies, AnEmptyKeyVerifiesNothing)
{
    const QString underEmptyKey = ManifestSigner::signatureFor(m_body, QString());
    ASSERT_EQ(underEmptyKey.size(), 64);
    EXPECT_FALSE(verifyManifestSignature(sent(m_body, underEmptyKey), underEmptyKey, QString()));
}

TEST(ManifestSignatureParts, HmacMatchesThePublishedVectors)
{
    // RFC 4231, test cases 2 and 1 (a key of twenty 0x0b bytes).
    EXPECT_EQ(ManifestSignature::hmacSHA256Hex(u"Jefe"_s, u"what do ya want for nothing?"_s),
        u"5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"_s);
    EXPECT_EQ(ManifestSignature::hmacSHA256Hex(QByteArray(20, '\x0b'), QByteArray("Hi There")),
        u"b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"_s);
}

TEST(ManifestSignatureParts, ConstantTimeEqualsComparesUtf8Bytes)
{
    EXPECT_TRUE(ManifestSignature::constantTimeEquals(QString(), QString()));
    EXPECT_TRUE(ManifestSignature::constantTimeEquals(u"abc"_s, u"abc"_s));
    EXPECT_FALSE(ManifestSignature::constantTimeEquals(u"abc"_s, u"abd"_s));
    EXPECT_FALSE(ManifestSignature::constantTimeEquals(u"abc"_s, u"abcd"_s));
    EXPECT_FALSE(ManifestSignature::constantTimeEquals(u"\u00e9"_s, u"e"_s));
}

TEST(ManifestSignatureParts, CanonicalCopySortsEveryObject)
{
    const auto value = nlohmann::ordered_json::parse(R"({"b":{"y":1,"x":[{"d":1,"c":2}]},"a":"\/"})");
    const nlohmann::json copy = ManifestSignature::canonicalJSONObject(nlohmann::json(value));
    EXPECT_EQ(copy.dump(), R"({"a":"/","b":{"x":[{"c":2,"d":1}],"y":1}})");
}

struct KeyCase {
    const char *name;
    // The Info.plist entry, or nothing for none.
    QString entry;
    bool usesFallback;
    friend void PrintTo(const KeyCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

class SigningKeyChoice : public testing::TestWithParam<KeyCase>
{
};

TEST_P(SigningKeyChoice, FallsBackForThePlaceholderAndAnythingButText)
{
    const KeyCase &c = GetParam();
    TestBundle bundle(u"1.0.0"_s, u"1"_s);
    bundle.writeInfoPlist(u"<key>CFBundleShortVersionString</key><string>1.0.0</string>"_s + c.entry);
    const QString fallback = QString::fromUtf8(ProductSettings::kManifestFallbackSigningKey);
    ASSERT_FALSE(fallback.isEmpty()) << "test builds make a fallback key for their tests";
    if (c.usesFallback)
        EXPECT_EQ(ManifestSignature::manifestSigningKey(), fallback);
    else
        EXPECT_EQ(ManifestSignature::manifestSigningKey(), u"bundle-key-7Qx"_s);
}

const KeyCase kKeyCases[] = {
    { "OwnKey", u"<key>VLManifestSigningKey</key><string>bundle-key-7Qx</string>"_s, false },
    { "Placeholder",
        u"<key>VLManifestSigningKey</key><string>%1</string>"_s.arg(
            QLatin1String(ProductSettings::kManifestSigningKeyPlaceholder)),
        true },
    { "EmptyText", u"<key>VLManifestSigningKey</key><string></string>"_s, true },
    { "Number", u"<key>VLManifestSigningKey</key><integer>42</integer>"_s, true },
    { "Missing", QString(), true },
};

INSTANTIATE_TEST_SUITE_P(InfoPlist, SigningKeyChoice, testing::ValuesIn(kKeyCases), [](const auto &info) {
    return std::string(info.param.name);
});

TEST(ManifestSigningKey, TheBuiltBundleCarriesTheConfiguredKeySetting)
{
    EXPECT_EQ(
        AppVersion::infoDictionaryString(u"VLManifestSigningKey"_s), QStringLiteral(VELMORA_EXPECTED_SIGNING_KEY));
}

} // namespace
