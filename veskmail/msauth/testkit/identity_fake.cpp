/*
 * Serves the fake identity platform from handlers registered in the constructor. Tests set up
 * replies and read back requests from their own threads while the server's threads run the
 * handlers, so one mutex guards the scripted replies, the recorded requests and the accepted
 * tokens. A code or token request is recorded first and answered afterwards; introspection
 * requests are not recorded.
 */
#include "veskmail/msauth/testkit/identity_fake.h"

#include <nlohmann/json.hpp>

namespace vesk::msauth::testing {

namespace {

void answer(httplib::Response &response, const Scripted &scripted) {
    response.status = scripted.status;
    // The content type follows the body's first character, so an error page such as "<html>..."
    // goes out as HTML without the test saying so.
    const bool json = !scripted.body.empty() && scripted.body.front() == '{';
    response.set_content(scripted.body, json ? "application/json" : "text/html");
}

}  // namespace

IdentityFake::IdentityFake() : server_(http::testing::httpsServer(true)) {
    deviceReply_.body = R"({"device_code":"dev-1","user_code":"ABCD-EFGH","verification_uri":)"
                        R"("https://microsoft.example/devicelogin","expires_in":900,"interval":1})";
    // Copies the path and the parameters, since the request is gone once its handler returns. A
    // repeated parameter keeps its last value.
    auto keep = [this](const httplib::Request &request) {
        Received got{request.path, {}};
        for (const auto &[name, value] : request.params)
            got.form[name] = value;
        std::lock_guard lock(mutex_);
        received_.push_back(std::move(got));
    };
    server_->routes().Post(R"(/[^/]+/oauth2/v2\.0/devicecode)",
                           [this, keep](const httplib::Request &request, httplib::Response &response) {
                               keep(request);
                               std::lock_guard lock(mutex_);
                               answer(response, deviceReply_);
                           });
    server_->routes().Post(R"(/[^/]+/oauth2/v2\.0/token)",
                           [this, keep](const httplib::Request &request, httplib::Response &response) {
                               keep(request);
                               // Holding comes after the request is recorded and outside the
                               // mutex. A held request is thus already counted, and the test can
                               // still queue replies or read requests meanwhile.
                               if (holdTokens_)
                                   server_->gate.hold();
                               // Stands when the queue is empty. The queue is read only after the
                               // gate opens, so a reply queued during the hold still counts.
                               Scripted next{400, errorBody("authorization_pending", "AADSTS70016: pending")};
                               {
                                   std::lock_guard lock(mutex_);
                                   if (!tokenReplies_.empty()) {
                                       next = tokenReplies_.front();
                                       tokenReplies_.pop_front();
                                   }
                               }
                               answer(response, next);
                           });
    server_->routes().Post("/introspect", [this](const httplib::Request &request, httplib::Response &response) {
        std::string token = request.has_param("token") ? request.get_param_value("token") : "";
        const std::string bearer = "Bearer ";
        // The token may come as a parameter or, failing that, in a bearer header. rfind with
        // position 0 matches only at the start, making it a prefix test.
        if (token.empty() && request.get_header_value("Authorization").rfind(bearer, 0) == 0)
            token = request.get_header_value("Authorization").substr(bearer.size());
        // A token that was not registered gets a normal answer with active false, not an HTTP
        // error.
        nlohmann::json reply = {{"active", false}};
        {
            std::lock_guard lock(mutex_);
            if (auto it = accepted_.find(token); it != accepted_.end())
                reply = {{"active", true}, {"username", it->second}};
        }
        response.set_content(reply.dump(), "application/json");
    });
}

std::string IdentityFake::signInAddress() const { return server_->url("https", ""); }

std::string IdentityFake::authority(const std::string &tenant) const {
    return signInAddress() + "/" + tenant + "/oauth2/v2.0";
}

std::string IdentityFake::introspectionUrl() const { return server_->url("https", "/introspect"); }

void IdentityFake::setDeviceReply(Scripted reply) {
    std::lock_guard lock(mutex_);
    deviceReply_ = std::move(reply);
}

void IdentityFake::queueToken(Scripted reply) {
    std::lock_guard lock(mutex_);
    tokenReplies_.push_back(std::move(reply));
}

void IdentityFake::accept(const std::string &token, const std::string &user) {
    std::lock_guard lock(mutex_);
    accepted_[token] = user;
}

std::vector<Received> IdentityFake::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

int IdentityFake::tokenRequests() const {
    std::lock_guard lock(mutex_);
    int count = 0;
    // Paths ending in "/devicecode" do not match, so polls and renewals count but requests for a
    // code do not.
    for (const auto &got : received_)
        count += got.path.ends_with("/token");
    return count;
}

std::string tokenBody(const std::string &access, const std::string &refresh, int expiresIn) {
    nlohmann::json body = {{"token_type", "Bearer"}, {"access_token", access}, {"expires_in", expiresIn}};
    // An empty refresh token leaves the member out altogether, which is how a test scripts a
    // renewal that brings no new one.
    if (!refresh.empty())
        body["refresh_token"] = refresh;
    return body.dump();
}

std::string errorBody(const std::string &code, const std::string &description) {
    return nlohmann::json{{"error", code}, {"error_description", description}}.dump();
}

}  // namespace vesk::msauth::testing
