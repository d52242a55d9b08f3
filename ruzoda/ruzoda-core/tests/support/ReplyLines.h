#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Reply lines as the control channel writes them, for tests that compare byte for byte.
namespace replylines
{

// The keys every reply ends with when nothing is paused, shared or open.
inline const std::string kTail = R"("paused":false,"sharing":false,"pairingOpen":false})";
inline const std::string kOk = R"({"ok":true,)" + kTail;

inline std::string err(const std::string &text)
{
    return R"({"ok":false,"error":")" + text + R"(",)" + kTail;
}

// A success whose `code` sits after `paused`, as the key order puts it.
inline std::string okCode(const std::string &code)
{
    return R"({"ok":true,"paused":false,"code":")" + code + R"(","sharing":false,"pairingOpen":false})";
}

inline std::string readFile(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace replylines
