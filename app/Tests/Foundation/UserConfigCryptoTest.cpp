/*
 * Seals small secrets into JSON envelopes on disk and checks that only the right machine's key
 * opens them. sealAndWrite() derives the key from a fixed label and the machine fingerprint,
 * encrypts with AES-GCM under a new nonce and replaces the file; readAndOpen() goes the other way
 * and tells a missing file from an empty one. The bad input tests start from a valid envelope,
 * change one thing, and expect a certain error and an untouched file. A Python reader confirms the
 * format independently.
 */
#include "Foundation/UserConfigCrypto.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "Foundation/Base64.h"
#include "Foundation/CanonicalJson.h"
#include "Foundation/MachineIdentity.h"
#include "Foundation/ProductSettings.h"
#include "Platform/Crypto.h"
#include "Support/FileChecks.h"
#include "Support/JsonEdits.h"
#include "Support/QtPrinters.h"
#include "Support/SecondOpener.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;
using FileChecks::contentOf;
using FileChecks::modeOf;
using JsonEdits::dumped;
using JsonEdits::parse;
using JsonEdits::with;
using JsonEdits::without;
using UserConfigCrypto::CryptoError;

namespace
{

// Does not create folders: the tests seal to the same path first, which leaves the parent in
// place.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

class UserConfigCryptoTest : public ::testing::Test
{
protected:
    // Only builds the path. Folders such as collab-sync come into being when something is sealed
    // into them.
    QString sealed(const QString &name) const
    {
        return m_home.file(u".velmora/state/"_s + name);
    }

    TempHome m_home;
};

TEST_F(UserConfigCryptoTest, SealsIntoTheCanonicalEnvelopeAndOpensBack)
{
    const QByteArray plaintext = R"({"pairs":[{"local":"/Users/me/Docs"}]})";
    const QString path = sealed(u"collab-sync/pairs.enc"_s);
    // One second earlier, because saved_at has whole seconds only: sealing at 10:00:00.9 stores
    // 10:00:00, which would otherwise lie before the start of the test.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(plaintext, path).ok());

    EXPECT_EQ(modeOf(path), 0600);
    const QByteArray bytes = contentOf(path);
    const nlohmann::json envelope = parse(bytes);
    ASSERT_TRUE(envelope.is_object());
    // Serializing the parsed envelope again must give the same bytes, which fixes key order,
    // spacing and escaping in the file.
    EXPECT_EQ(bytes.toStdString(), CanonicalJson::serialize(envelope).value());
    std::vector<std::string> keys;
    for (const auto &item : envelope.items())
        keys.push_back(item.key());
    // Proves which keys exist, not their order in the file: nlohmann::json sorts object keys
    // itself. The order is covered by the byte comparison above.
    EXPECT_EQ(keys, (std::vector<std::string> { "ct", "iv", "key_source", "saved_at", "tag", "v" }));
    EXPECT_EQ(envelope["v"], 1);
    EXPECT_EQ(envelope["key_source"], "fingerprint-only");
    const QString savedAt = QString::fromStdString(envelope["saved_at"].get<std::string>());
    EXPECT_TRUE(QRegularExpression(u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"_s).match(savedAt).hasMatch());
    const QDateTime saved = QDateTime::fromString(savedAt, Qt::ISODate);
    EXPECT_GE(saved, before);
    EXPECT_LE(saved, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(Base64::decodeStrict(envelope["iv"].get<std::string>().c_str())->size(), 12);
    EXPECT_EQ(Base64::decodeStrict(envelope["tag"].get<std::string>().c_str())->size(), 16);
    // GCM adds no padding, so the ciphertext is as long as the plaintext; the 16 byte tag is kept
    // apart from it.
    EXPECT_EQ(Base64::decodeStrict(envelope["ct"].get<std::string>().c_str())->size(), plaintext.size());
    // A word from the plaintext must not show up in the file.
    EXPECT_FALSE(bytes.contains("Users"));

    const auto opened = UserConfigCrypto::readAndOpen(path);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.value(), plaintext);
    // No temporary file is left next to it.
    EXPECT_EQ(
        QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList { u"pairs.enc"_s });
}

TEST_F(UserConfigCryptoTest, SlashesInTheEnvelopeAreEscaped)
{
    // Seal until a base64 text holds a "/", then check it is written as \/.
    for (int attempt = 0; attempt < 200; ++attempt) {
        // 48 bytes give 64 base64 characters, and the nonce and tag add about 40 more. With one
        // character in 64 being a slash, roughly four envelopes in five contain one, so 200
        // attempts do not run out in practice.
        ASSERT_TRUE(UserConfigCrypto::sealAndWrite(QByteArray(48, char(attempt)), sealed(u"a.enc"_s)).ok());
        const QByteArray bytes = contentOf(sealed(u"a.enc"_s));
        const nlohmann::json envelope = parse(bytes);
        const std::string all =
            envelope["ct"].get<std::string>() + envelope["iv"].get<std::string>() + envelope["tag"].get<std::string>();
        if (all.find('/') == std::string::npos)
            continue;
        EXPECT_TRUE(bytes.contains("\\/"));
        // Once the escaped slashes are removed no other slash may remain, so a mix of escaped and
        // plain ones fails too.
        EXPECT_FALSE(QString::fromUtf8(bytes).remove(u"\\/"_s).contains(u'/'));
        return;
    }
    FAIL() << "no envelope with a slash in 200 sealings";
}

TEST_F(UserConfigCryptoTest, EmptyPlaintextSealsToEmptyCiphertext)
{
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(QByteArray(), sealed(u"empty.enc"_s)).ok());
    EXPECT_EQ(parse(contentOf(sealed(u"empty.enc"_s)))["ct"], "");
    const auto opened = UserConfigCrypto::readAndOpen(sealed(u"empty.enc"_s));
    ASSERT_TRUE(opened.ok());
    // The result has two layers: ok() says that nothing failed, and the optional inside says
    // whether there was a file. An empty secret is a present value of length 0.
    ASSERT_TRUE(opened.value().has_value());
    EXPECT_TRUE(opened.value()->isEmpty());
}

TEST_F(UserConfigCryptoTest, EverySealingTakesAFreshNonce)
{
    // The key is the same for both files, as it depends only on the label and the machine. The
    // nonce is what makes them differ, and GCM loses its protection when a nonce is used twice
    // with one key.
    const QByteArray plaintext = "same bytes";
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(plaintext, sealed(u"one.enc"_s)).ok());
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(plaintext, sealed(u"two.enc"_s)).ok());
    const nlohmann::json one = parse(contentOf(sealed(u"one.enc"_s)));
    const nlohmann::json two = parse(contentOf(sealed(u"two.enc"_s)));
    for (const char *key : { "iv", "ct", "tag" }) {
        SCOPED_TRACE(key);
        EXPECT_NE(one[key], two[key]);
    }
    EXPECT_EQ(UserConfigCrypto::readAndOpen(sealed(u"one.enc"_s)).value(), plaintext);
    EXPECT_EQ(UserConfigCrypto::readAndOpen(sealed(u"two.enc"_s)).value(), plaintext);
}

TEST_F(UserConfigCryptoTest, MissingFileIsNotAnError)
{
    const auto opened = UserConfigCrypto::readAndOpen(sealed(u"recent-pairs.enc"_s));
    ASSERT_TRUE(opened.ok());
    EXPECT_FALSE(opened.value().has_value());
    // Reading must not create the folder as a side effect.
    EXPECT_FALSE(QFileInfo::exists(m_home.file(u".velmora"_s)));
}

TEST_F(UserConfigCryptoTest, KeyIsTheDigestOfLabelAndFingerprint)
{
    // The label is part of the key. Changing even one byte of it gives another key, and files
    // sealed earlier no longer open.
    EXPECT_EQ(std::strlen(ProductSettings::kSealLabel), 15u);
    const QString fingerprint = MachineIdentity::machineFingerprint();
    // The label comes first, directly followed by the fingerprint in UTF-8 with nothing between
    // them. SHA-256 gives 32 bytes, the size of an AES-256 key.
    const QByteArray expected = QCryptographicHash::hash(
        QByteArray(ProductSettings::kSealLabel) + fingerprint.toUtf8(), QCryptographicHash::Sha256);
    EXPECT_EQ(UserConfigCrypto::deriveKey().value(), expected);
    EXPECT_EQ(UserConfigCrypto::deriveKey(fingerprint).value(), expected);
    // An empty fingerprint is an error. Hashing the label alone would give the same key on every
    // machine.
    const auto empty = UserConfigCrypto::deriveKey(QString());
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), CryptoError::FingerprintUnavailable);
}

TEST_F(UserConfigCryptoTest, PythonCryptographyOpensTheSealedFile)
{
    // Includes an accented letter as two UTF-8 bytes, so a reader that treats the text as anything
    // but raw bytes shows up.
    const QByteArray plaintext = "{\"remotes\":{\"gdrive\":{\"type\":\"drive\"}},\"note\":\"caf\xC3\xA9\"}";
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite(plaintext, sealed(u"remote-metadata.enc"_s)).ok());
    QString errors;
    const auto opened = openWithPython({ u"sealed"_s,
                                           sealed(u"remote-metadata.enc"_s),
                                           QString::fromLatin1(ProductSettings::kSealLabel),
                                           MachineIdentity::machineFingerprint() },
        &errors);
    ASSERT_TRUE(opened.has_value()) << errors.toStdString();
    EXPECT_EQ(opened->plaintext, plaintext);
    // Compares the key as well, so the derivation is confirmed separately from the decryption.
    EXPECT_EQ(opened->key, UserConfigCrypto::deriveKey().value());
}

TEST_F(UserConfigCryptoTest, MessagesAreTheUsersSentences)
{
    EXPECT_EQ(UserConfigCrypto::message(CryptoError::FingerprintUnavailable),
        u"Couldn't read this machine's fingerprint — encryption requires it."_s);
    EXPECT_EQ(UserConfigCrypto::message(CryptoError::MalformedEnvelope),
        u"Encrypted file envelope is missing or malformed."_s);
    EXPECT_EQ(UserConfigCrypto::message(CryptoError::EncodingFailed), u"Couldn't encode the value for encryption."_s);
    // Only this message is checked loosely; the three above are fixed word for word.
    EXPECT_TRUE(UserConfigCrypto::message(CryptoError::DecryptionFailed).contains(u"decrypt"_s));
}

TEST_F(UserConfigCryptoTest, FailedWriteLeavesTheEarlierFile)
{
    const QString path = sealed(u"recent-pairs.enc"_s);
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite("first", path).ok());
    const QByteArray before = contentOf(path);
    // A folder in the way of the temporary file's rename target: replacing it must fail.
    const QString blocked = sealed(u"blocked.enc"_s);
    // The folder inside makes the target non-empty, and a rename cannot replace a folder that has
    // content.
    ASSERT_TRUE(QDir().mkpath(blocked + u"/inside"_s));
    const auto result = UserConfigCrypto::sealAndWrite("second", blocked);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), CryptoError::WriteFailed);
    EXPECT_TRUE(QFileInfo(blocked + u"/inside"_s).isDir());
    // A parent that is a file cannot be created.
    const auto noParent = UserConfigCrypto::sealAndWrite("third", path + u"/child.enc"_s);
    ASSERT_FALSE(noParent.ok());
    EXPECT_EQ(noParent.error(), CryptoError::WriteFailed);
    EXPECT_EQ(contentOf(path), before);
    // Lists files only, so the blocked.enc folder does not appear. Any temporary file left by the
    // two failed writes would.
    EXPECT_EQ(QDir(sealed(QString())).entryList(QDir::Files | QDir::Hidden), QStringList { u"recent-pairs.enc"_s });
}

// Envelopes that must not open; each file must be left byte for byte.
struct BadCase {
    const char *name;
    // Receives the parsed valid envelope by value and returns the exact bytes to put in the file,
    // so a case may also ignore the envelope and return something that is not JSON.
    std::function<QByteArray(nlohmann::json)> make; // from a valid envelope
    CryptoError expected;
    friend void PrintTo(const BadCase &c, std::ostream *os)
    {
        *os << c.name;
    }
};

// Keeps the text valid base64, so the failure comes from decryption and not from the envelope
// check. The first character carries the top six bits of the first byte, so the decoded bytes do
// change. The text must not be empty.
std::string flippedFirstCharacter(std::string text)
{
    text[0] = text[0] == 'A' ? 'B' : 'A';
    return text;
}

// Well-formed base64 of a chosen length, for nonces and tags that decode properly but have the
// wrong size.
std::string base64Of(int size)
{
    return Base64::encode(QByteArray(size, 'x')).toStdString();
}

// The expected error shows the stage that stops the file. Text that does not parse is NotJson; a
// wrong top level, a missing or non-text key, or base64 that is not strict is MalformedEnvelope.
// Whatever decodes but does not authenticate is DecryptionFailed, and that includes a nonce or tag
// of the wrong length. The nonce case adds one "A" to 16 characters, and 17 is no multiple of
// four.
const BadCase kBadCases[] = {
    { "NotJson", [](nlohmann::json) { return QByteArray("not json {"); }, CryptoError::NotJson },
    { "EmptyFile", [](nlohmann::json) { return QByteArray(); }, CryptoError::NotJson },
    { "TopLevelArray", [](nlohmann::json) { return QByteArray("[]"); }, CryptoError::MalformedEnvelope },
    { "TopLevelText", [](nlohmann::json) { return QByteArray("\"ct\""); }, CryptoError::MalformedEnvelope },
    { "NoTag", [](nlohmann::json e) { return dumped(without(e, "tag")); }, CryptoError::MalformedEnvelope },
    { "NoIv", [](nlohmann::json e) { return dumped(without(e, "iv")); }, CryptoError::MalformedEnvelope },
    { "NoCt", [](nlohmann::json e) { return dumped(without(e, "ct")); }, CryptoError::MalformedEnvelope },
    { "IvNotText", [](nlohmann::json e) { return dumped(with(e, "iv", 12)); }, CryptoError::MalformedEnvelope },
    { "TagWithLineBreak",
        [](nlohmann::json e) {
            // A 16 byte tag is 24 characters long, so the break falls in the middle, where a
            // lenient decoder would skip it.
            std::string tag = e["tag"];
            return dumped(with(e, "tag", tag.substr(0, 12) + "\n" + tag.substr(12)));
        },
        CryptoError::MalformedEnvelope },
    { "CtWithSpace",
        [](nlohmann::json e) { return dumped(with(e, "ct", " " + e["ct"].get<std::string>())); },
        CryptoError::MalformedEnvelope },
    { "IvWithoutPadding",
        [](nlohmann::json e) { return dumped(with(e, "iv", e["iv"].get<std::string>() + "A")); },
        CryptoError::MalformedEnvelope },
    { "TagUrlSafeAlphabet",
        [](nlohmann::json e) { return dumped(with(e, "tag", "-_-_-_-_-_-_-_-_-_-_-_==")); },
        CryptoError::MalformedEnvelope },
    { "CtChanged",
        [](nlohmann::json e) { return dumped(with(e, "ct", flippedFirstCharacter(e["ct"]))); },
        CryptoError::DecryptionFailed },
    { "TagChanged",
        [](nlohmann::json e) { return dumped(with(e, "tag", flippedFirstCharacter(e["tag"]))); },
        CryptoError::DecryptionFailed },
    { "IvOfEightBytes",
        [](nlohmann::json e) { return dumped(with(e, "iv", base64Of(8))); },
        CryptoError::DecryptionFailed },
    { "IvOfSixteenBytes",
        [](nlohmann::json e) { return dumped(with(e, "iv", base64Of(16))); },
        CryptoError::DecryptionFailed },
    { "TagOfTwelveBytes",
        [](nlohmann::json e) { return dumped(with(e, "tag", base64Of(12))); },
        CryptoError::DecryptionFailed },
    { "SealedOnAnotherMachine",
        [](nlohmann::json e) {
            // The same plaintext sealed under another machine's fingerprint.
            const QByteArray key = UserConfigCrypto::deriveKey(u"vl1:"_s + QString(64, u'0')).value();
            // A fixed nonce is enough here, since this key seals only this one test value.
            const QByteArray nonce(12, '\x07');
            const auto box = Crypto::aesGcmSeal(key, nonce, "secret bytes");
            // All three values are replaced together, so the envelope is consistent in itself and
            // only the key is wrong.
            e["iv"] = Base64::encode(nonce).toStdString();
            e["ct"] = Base64::encode(box->ciphertext).toStdString();
            e["tag"] = Base64::encode(box->tag).toStdString();
            return dumped(e);
        },
        CryptoError::DecryptionFailed },
};

class UserConfigCryptoBadInput : public UserConfigCryptoTest, public ::testing::WithParamInterface<BadCase>
{
};

// Seals a valid file, swaps in the bad bytes, then checks the error, the content and the mode. The
// mode is set to 0640 because sealing writes 0600: a reader that rewrote the file would be noticed
// even if the bytes came out the same.
TEST_P(UserConfigCryptoBadInput, FailsAndLeavesTheFile)
{
    const QString path = sealed(u"collab-sync/inbound-requests.enc"_s);
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite("secret bytes", path).ok());
    const QByteArray bad = GetParam().make(parse(contentOf(path)));
    writeAll(path, bad);
    ::chmod(QFile::encodeName(path).constData(), 0640);

    const auto opened = UserConfigCrypto::readAndOpen(path);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), GetParam().expected);
    EXPECT_EQ(contentOf(path), bad);
    EXPECT_EQ(modeOf(path), 0640);
}

INSTANTIATE_TEST_SUITE_P(Envelopes,
    UserConfigCryptoBadInput,
    ::testing::ValuesIn(kBadCases),
    [](const ::testing::TestParamInfo<BadCase> &info) { return std::string(info.param.name); });

TEST_F(UserConfigCryptoTest, VersionAndOptionalKeysAreNotChecked)
{
    const QString path = sealed(u"recent-pairs.enc"_s);
    ASSERT_TRUE(UserConfigCrypto::sealAndWrite("still opens", path).ok());
    const nlohmann::json valid = parse(contentOf(path));
    // Opening needs only ct, iv and tag. Another version number, missing saved_at and key_source,
    // or an unknown key change nothing, so these fields inform and do not decide whether a file
    // opens.
    for (const nlohmann::json &variant :
        { with(valid, "v", 2), without(without(valid, "saved_at"), "key_source"), with(valid, "extra", "ignored") }) {
        SCOPED_TRACE(variant.dump());
        writeAll(path, dumped(variant));
        EXPECT_EQ(UserConfigCrypto::readAndOpen(path).value(), QByteArray("still opens"));
    }
}

} // namespace
