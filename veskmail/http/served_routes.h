// Our web servers hand every request to one route of their own, on a
// cpp-httplib server that binds its port for itself alone.
#pragma once

#include <sys/socket.h>

#include <string>

#include <httplib.h>

namespace vesk::http {

// Sends every method and path to route(request, response, body), where body
// is null for the methods that carry none. Also sets SO_REUSEADDR only: the
// library's default adds SO_REUSEPORT, which would let a second server share
// a port in use instead of reporting it.
template <class Route>
void routeEverything(httplib::Server &server, Route route)
{
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string all = "/.*";
    const auto plain = [route](const httplib::Request &req, httplib::Response &res) { route(req, res, nullptr); };
    const auto withBody = [route](const httplib::Request &req, httplib::Response &res,
                                  const httplib::ContentReader &body) { route(req, res, &body); };
    server.Get(all, plain);
    server.Post(all, withBody);
    server.Put(all, withBody);
    server.Patch(all, withBody);
    server.Delete(all, withBody);
    server.Options(all, plain);
}

}  // namespace vesk::http
