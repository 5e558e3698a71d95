// The certificate stores that TLS peers are verified against, made once per
// process and shared by every connection.
//
// Parsing the system's authorities costs milliseconds of CPU, and the
// services here answer one request per connection, so loading them for each
// new connection (libcurl's way) made it a good part of the work of every
// request. The system's certificates are read once; each extra CA file gets
// a store of its own (the system's certificates plus the file's), so trust
// added for one configuration never serves another.
#pragma once

#include <memory>
#include <string>

#include <openssl/types.h>

namespace pellam::net {

// The store trusting the system's authorities and, when `extraCAFile` is not
// empty, that file's certificates too. A file that was replaced or changed
// since its store was made gets a new one. Null when the extra file cannot
// be read or holds no certificate. Safe to call from any thread; the store
// is only read after it is handed out (OpenSSL locks its own lookups).
std::shared_ptr<X509_STORE> sharedTrustStore(const std::string& extraCAFile);

}  // namespace pellam::net
