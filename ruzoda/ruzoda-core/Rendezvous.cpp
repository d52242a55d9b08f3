#include "ruzoda-core/Rendezvous.h"

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "p2p/Crypto/Hash.h"
#include "p2p/Encoding/Base32.h"
#include "ruzoda-core/JsonFrame.h"
#include "ruzoda-core/Pair.h"

#include <curl/curl.h>

#ifndef RUZODA_RENDEZVOUS_DEFAULT_URL
#define RUZODA_RENDEZVOUS_DEFAULT_URL ""
#endif

namespace ruzoda
{

namespace
{

using namespace std::chrono_literals;

constexpr std::string_view kKeyPrefix = "vlbridge1-";
constexpr std::string_view kUpperBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
constexpr long kRequestSeconds = 12;
constexpr std::size_t kMaxReply = 1024 * 1024;
constexpr auto kPollPeriod = 50ms;

std::string keyOf(const std::string &text)
{
    const p2p::Digest digest = p2p::sha256(p2p::toBytes(text));
    return std::string(kKeyPrefix) + p2p::Base32::encode(p2p::BytesView(digest.data(), 16), kUpperBase32);
}

std::string textOf(const nlohmann::json &entry, const char *key)
{
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One request's outcome, filled by its thread and polled by the waiting coroutine.
struct Pending {
    std::mutex mutex;
    bool done = false;
    std::optional<std::string> body;
};

std::size_t collect(char *data, std::size_t size, std::size_t count, void *user)
{
    auto *body = static_cast<std::string *>(user);
    const std::size_t n = size * count;
    // Past the limit the transfer is ended: a reply that large is not a broker's.
    if (body->size() + n > kMaxReply)
        return 0;
    body->append(data, n);
    return n;
}

// A blocking request with libcurl: the reply body, or none on any failure.
std::optional<std::string> perform(const std::string &url, const std::string *postBody)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *curl = curl_easy_init();
    if (!curl)
        return std::nullopt;
    std::string body;
    curl_slist *headers = nullptr;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, kRequestSeconds);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    if (postBody) {
        headers = curl_slist_append(headers, "Content-Type: application/json");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    const CURLcode code = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    if (code != CURLE_OK)
        return std::nullopt;
    return body;
}

asio::awaitable<std::optional<std::string>> performOffThread(std::string url, std::optional<std::string> postBody)
{
    auto pending = std::make_shared<Pending>();
    std::thread([pending, url = std::move(url), postBody = std::move(postBody)] {
        auto body = perform(url, postBody ? &*postBody : nullptr);
        std::lock_guard lock(pending->mutex);
        pending->body = std::move(body);
        pending->done = true;
    }).detach();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->done)
                co_return std::move(pending->body);
        }
        timer.expires_after(kPollPeriod);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

} // namespace

std::string codeRendezvous(std::string_view code)
{
    return keyOf("velmora-ruzoda/v1/" + p2p::toString(normalizeCode(code)));
}

std::string peerRendezvous(const p2p::PeerId &peer)
{
    return keyOf("velmora-ruzoda/peer/v1/" + peer.toString());
}

std::string rvEntryJson(const RvEntry &entry)
{
    nlohmann::ordered_json o = { { "peer", entry.peer }, { "addrs", entry.addrs } };
    putNonEmpty(o, "appid", entry.appId);
    putNonEmpty(o, "name", entry.name);
    putNonEmpty(o, "product", entry.product);
    putNonEmpty(o, "version", entry.version);
    putNonEmpty(o, "os", entry.os);
    return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<RvEntry> parseBrokerReply(std::string_view body)
{
    const auto reply = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (reply.is_discarded() || !reply.is_object())
        return {};
    auto peers = reply.find("peers");
    if (peers == reply.end() || !peers->is_array())
        return {};
    std::vector<RvEntry> out;
    for (const auto &item : *peers) {
        if (!item.is_object())
            continue;
        RvEntry entry;
        entry.peer = textOf(item, "peer");
        if (auto addrs = item.find("addrs"); addrs != item.end() && addrs->is_array())
            for (const auto &a : *addrs)
                if (a.is_string())
                    entry.addrs.push_back(a.get<std::string>());
        entry.appId = textOf(item, "appid");
        entry.name = textOf(item, "name");
        entry.product = textOf(item, "product");
        entry.version = textOf(item, "version");
        entry.os = textOf(item, "os");
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<p2p::AddrInfo> entriesToAddrInfos(const std::vector<RvEntry> &entries, const p2p::PeerId &self)
{
    std::vector<p2p::AddrInfo> out;
    for (const auto &entry : entries) {
        std::vector<p2p::Multiaddr> addrs;
        bool grouped = true;
        for (const auto &text : entry.addrs)
            if (auto addr = p2p::Multiaddr::parse(text)) {
                grouped = grouped && addr.value().splitPeer().second.has_value();
                addrs.push_back(addr.value());
            }
        if (!grouped)
            continue;
        for (auto &info : p2p::AddrInfo::group(addrs))
            if (info.id != self && !info.addrs.empty())
                out.push_back(std::move(info));
    }
    return out;
}

std::string rendezvousBaseUrl()
{
    if (const char *set = std::getenv("RUZODA_RENDEZVOUS_URL"); set && *set)
        return set;
    return RUZODA_RENDEZVOUS_DEFAULT_URL;
}

BrokerClient::BrokerClient(std::string baseUrl)
    : m_base(std::move(baseUrl))
{
}

std::string BrokerClient::requestUrl(const std::string &key) const
{
    return m_base + "/api/ruzoda/rendezvous?key=" + key;
}

asio::awaitable<void> BrokerClient::post(std::string key, RvEntry entry) const
{
    if (!enabled())
        co_return;
    (void)co_await performOffThread(requestUrl(key), rvEntryJson(entry));
}

asio::awaitable<std::vector<RvEntry>> BrokerClient::fetch(std::string key) const
{
    if (!enabled())
        co_return std::vector<RvEntry> {};
    const auto body = co_await performOffThread(requestUrl(key), std::nullopt);
    if (!body)
        co_return std::vector<RvEntry> {};
    co_return parseBrokerReply(*body);
}

} // namespace ruzoda
