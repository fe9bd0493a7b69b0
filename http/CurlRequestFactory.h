#pragma once

#include "http/RequestFactory.h"
#include "http/TlsSettings.h"

namespace vrexa::http {

class RequestObserver;

// Makes CurlRequests, each trusting what tls names; constructor exceptions pass through.
class CurlRequestFactory : public RequestFactory {
public:
    // observer: told of every exchange of the requests made here; not owned,
    // null for none.
    explicit CurlRequestFactory(ProxyFactory& proxyFactory, TlsSettings tls = {}, RequestObserver* observer = nullptr)
        : RequestFactory(proxyFactory), tls_(std::move(tls)), observer_(observer) {}
    std::shared_ptr<Request> Create(const RequestParams& params, std::shared_ptr<Proxy> proxy) override;

private:
    const TlsSettings tls_;
    RequestObserver* const observer_;
};

}  // namespace vrexa::http
