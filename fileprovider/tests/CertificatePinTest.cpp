/*
 * Checks how certificate text is decoded to DER bytes and how those bytes are compared with a
 * certificate. The fixture has the openssl program write one certificate as PEM and again as DER,
 * so the expected bytes come from outside the code under test. Malformed text must give nullopt
 * rather than a partial result.
 */
#include "paths/CertificatePin.h"

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "LoopbackServers.h"
#include "Support/RealPeer.h"

namespace
{

class CertificatePinTest : public testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_REAL_PEER(RealPeer::missingProgram("openssl"));
        m_certificate = TestCertificate::make(m_home.root(), "server");
        ASSERT_FALSE(m_certificate.pem.empty());
        const auto [status, output] = ChildProcess::run({ "openssl",
            "x509",
            "-in",
            m_certificate.certPath,
            "-outform",
            "DER",
            "-out",
            (m_home.root() / "server.der").string() });
        ASSERT_EQ(status, 0) << output;
        m_der = readFile(m_home.root() / "server.der");
    }

    TestHome m_home;
    TestCertificate m_certificate;
    std::string m_der;
};

TEST_F(CertificatePinTest, DecodesWhatOpensslWritesWithEitherLineEnd)
{
    EXPECT_EQ(CertificatePin::derFromPEM(m_certificate.pem), m_der);
    // A copy with CRLF line ends: they carry no data, so the decoded bytes must stay the same.
    std::string crlf;
    for (const char c : m_certificate.pem) {
        if (c == '\n')
            crlf += "\r\n";
        else
            crlf += c;
    }
    EXPECT_EQ(CertificatePin::derFromPEM(crlf), m_der);
}

TEST_F(CertificatePinTest, RefusesStrayCharacters)
{
    // The first line feed ends the BEGIN line, so adding 10 gives the tenth character of the first
    // base64 line, away from line ends and fill.
    const std::size_t inside = m_certificate.pem.find('\n') + 10;
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        { "Blank", std::string(m_certificate.pem).insert(inside, " ") },
        { "Tab", std::string(m_certificate.pem).insert(inside, "\t") },
        { "UrlAlphabet", std::string(m_certificate.pem).replace(inside, 1, "-") },
        { "FillInside", std::string(m_certificate.pem).replace(inside, 1, "=") },
        { "MissingCharacter", std::string(m_certificate.pem).erase(inside, 1) },
    };
    // Each text differs from a good one in a single place. Erasing one character leaves a count
    // that is no multiple of four.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CertificatePin::derFromPEM(c.text), std::nullopt);
    }
}

TEST(CertificatePin, FillAndEmptyText)
{
    EXPECT_EQ(CertificatePin::derFromPEM(""), std::string());
    // Four characters carry three bytes: one byte needs two fill characters, two bytes need one,
    // three need none.
    EXPECT_EQ(CertificatePin::derFromPEM("QQ=="), std::string("A"));
    EXPECT_EQ(CertificatePin::derFromPEM("QUI="), std::string("AB"));
    EXPECT_EQ(CertificatePin::derFromPEM("QUJD"), std::string("ABC"));
    // Refused in turn: fill left out, a single character (6 bits, less than a byte), and fill
    // alone.
    EXPECT_EQ(CertificatePin::derFromPEM("QQ"), std::nullopt);
    EXPECT_EQ(CertificatePin::derFromPEM("Q==="), std::nullopt);
    EXPECT_EQ(CertificatePin::derFromPEM("===="), std::nullopt);
}

TEST_F(CertificatePinTest, MatchesOnlyTheSameCertificate)
{
    const TestCertificate other = TestCertificate::make(m_home.root(), "other");
    // PEM_read_X509 allocates the certificate, so each result is released with X509_free at the
    // end of the test.
    const auto load = [](const std::string &path) {
        FILE *file = std::fopen(path.c_str(), "r");
        X509 *certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
        std::fclose(file);
        return certificate;
    };
    X509 *mine = load(m_certificate.certPath);
    X509 *theirs = load(other.certPath);
    EXPECT_TRUE(CertificatePin::matches(mine, m_der));
    EXPECT_FALSE(CertificatePin::matches(theirs, m_der));
    EXPECT_FALSE(CertificatePin::matches(mine, ""));
    EXPECT_FALSE(CertificatePin::matches(nullptr, m_der));
    X509_free(mine);
    X509_free(theirs);
}

} // namespace
