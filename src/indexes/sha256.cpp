#include "indexes/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <new>
#include <stdexcept>
#include <string>

#include "base/library_symbol.h"

namespace tarnwick::library {

namespace {

// libcrypto is opened at the first digest, not linked: loading and relocating it costs a
// process several milliseconds, and a start over unchanged dictionaries hashes nothing. It is
// the system's shared library, found by the soname of the headers built against, so its
// updates reach this program as before.
struct Crypto {
  decltype(&EVP_MD_CTX_new) newContext = nullptr;
  decltype(&EVP_MD_CTX_free) freeContext = nullptr;
  decltype(&EVP_sha256) sha256 = nullptr;
  decltype(&EVP_DigestInit_ex) init = nullptr;
  decltype(&EVP_DigestUpdate) update = nullptr;
  decltype(&EVP_DigestFinal_ex) finish = nullptr;
  std::string failure;  // empty when every function was found
};

template <class F>
void resolve(void* library, const char* name, F& function, std::string& failure) {
  base::resolveLibrarySymbol(library, "libcrypto", name, function, failure);
}

const Crypto& crypto() {
  static const Crypto loaded = [] {
    Crypto c;
    const std::string soname = "libcrypto.so." + std::to_string(OPENSSL_VERSION_MAJOR);
    void* library = dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
    if (library == nullptr) {
      const char* why = dlerror();
      c.failure = "SHA-256 is unavailable: " + soname + " could not be loaded" + (why ? std::string(": ") + why : "");
      return c;
    }
    resolve(library, "EVP_MD_CTX_new", c.newContext, c.failure);
    resolve(library, "EVP_MD_CTX_free", c.freeContext, c.failure);
    resolve(library, "EVP_sha256", c.sha256, c.failure);
    resolve(library, "EVP_DigestInit_ex", c.init, c.failure);
    resolve(library, "EVP_DigestUpdate", c.update, c.failure);
    resolve(library, "EVP_DigestFinal_ex", c.finish, c.failure);
    return c;
  }();
  return loaded;
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
  ~Context() {
    if (ctx != nullptr) crypto().freeContext(ctx);
  }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  const Crypto& c = crypto();
  if (!c.failure.empty()) throw std::runtime_error(c.failure);
  context_->ctx = c.newContext();
  if (context_->ctx == nullptr || c.init(context_->ctx, c.sha256(), nullptr) != 1) {
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  if (crypto().update(context_->ctx, bytes.data(), bytes.size()) != 1) throw std::runtime_error("SHA-256 update failed");
}

Sha256::Digest Sha256::finish() {
  Digest digest{};
  unsigned int length = 0;
  if (crypto().finish(context_->ctx, digest.data(), &length) != 1 || length != digest.size()) {
    throw std::runtime_error("SHA-256 finish failed");
  }
  return digest;
}

std::string Sha256::hex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
  }
  return out;
}

}  // namespace tarnwick::library
