#pragma once

// Test helpers of the update feed: a one-shot HTTP server on 127.0.0.1, a closed loopback port, and
// the only way to point the update client at plain http (PluginUpdateServiceTestAccess, defined here
// and in no product source).

#include "framework/core/update/PluginUpdateService.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class PluginUpdateServiceTestAccess
{
public:
    /** A client of the feed at "http://127.0.0.1:<port>". */
    static PluginUpdateService loopback (int port)
    {
        return PluginUpdateService ("http://127.0.0.1:" + juce::String (port), true);
    }
    /** A client of any address with plain loopback http allowed (refusals are still checked). */
    static PluginUpdateService withLoopbackHttp (const juce::String& address)
    {
        return PluginUpdateService (address, true);
    }
};

namespace loopback_http
{
/** Answers the first request with a fixed response and stops by itself (also when nobody connects
    within a few seconds). With `holdMs` it reads the request, then sends nothing for that long (or
    until destroyed): a server that accepts and never answers. */
class OneShotHttpServer
{
public:
    explicit OneShotHttpServer (std::string responseToSend, int holdMs = 0)
        : response (std::move (responseToSend)),
          hold (holdMs)
    {
        listener = socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof (address);
        if (listener < 0 || bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
            listen (listener, 1) != 0 ||
            getsockname (listener, reinterpret_cast<sockaddr*> (&address), &length) != 0)
            return;
        port = ntohs (address.sin_port);
        worker = std::thread ([this] { serveOnce(); });
    }

    ~OneShotHttpServer()
    {
        stopping = true;
        if (worker.joinable())
            worker.join();
        if (listener >= 0)
            close (listener);
    }

    [[nodiscard]] int getPort() const { return port; }
    [[nodiscard]] std::string getRequest()
    {
        if (worker.joinable())
            worker.join();
        return request;
    }
    /** True once a client has connected. */
    [[nodiscard]] bool wasConnected() const { return connected; }

private:
    static constexpr int acceptTimeoutMs = 5000;
    static constexpr int readTimeoutMs = 2000;
    static constexpr int pollStepMs = 20;

    void serveOnce()
    {
        bool ready = false;
        for (int waited = 0; ! ready && ! stopping && waited < acceptTimeoutMs; waited += pollStepMs)
        {
            pollfd waiting { listener, POLLIN, 0 };
            ready = poll (&waiting, 1, pollStepMs) > 0;
        }
        if (! ready)
            return;
        const int connection = accept (listener, nullptr, nullptr);
        if (connection < 0)
            return;
        connected = true;

        char buffer[4096];
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            pollfd readable { connection, POLLIN, 0 };
            if (poll (&readable, 1, readTimeoutMs) <= 0)
                break;
            const auto numRead = recv (connection, buffer, sizeof (buffer), 0);
            if (numRead <= 0)
                break;
            request.append (buffer, static_cast<size_t> (numRead));
        }

        const auto holdUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds (hold);
        while (! stopping && std::chrono::steady_clock::now() < holdUntil)
            std::this_thread::sleep_for (std::chrono::milliseconds (pollStepMs));

        size_t sent = 0;
        while (! stopping && sent < response.size())
        {
            const auto numSent =
                send (connection, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (numSent <= 0)
                break;
            sent += static_cast<size_t> (numSent);
        }
        shutdown (connection, SHUT_RDWR);
        close (connection);
    }

    std::string response;
    int hold = 0;
    std::string request;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::atomic<bool> connected { false };
    std::thread worker;
};

inline std::string
httpResponse (const std::string& status, const std::string& body, const std::string& extraHeaders = {})
{
    return "HTTP/1.1 " + status +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size()) + "\r\n" +
           extraHeaders + "Connection: close\r\n\r\n" + body;
}

/** A loopback port with nothing listening on it. */
inline int closedLoopbackPort()
{
    const int s = socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    bind (s, reinterpret_cast<sockaddr*> (&address), sizeof (address));
    getsockname (s, reinterpret_cast<sockaddr*> (&address), &length);
    close (s);
    return ntohs (address.sin_port);
}

inline juce::String loopbackAddress (int port)
{
    return "http://127.0.0.1:" + juce::String (port);
}
} // namespace loopback_http
