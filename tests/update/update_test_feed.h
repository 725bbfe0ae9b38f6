// Test helpers for the updater: an Ed25519 signing key made at test time, signed feed documents,
// ZIP release archives (made with `zip`) and a loopback feed served by the TLS test server.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tls_test_server.h"
#include "update/update_configuration.h"

namespace tarnwick::testing {

class SigningKey {
 public:
  SigningKey();
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  std::string publicKeyBase64() const;
  std::vector<std::uint8_t> sign(std::string_view message) const;
  std::string signBase64(std::string_view message) const;

 private:
  void* key_;  // EVP_PKEY
};

// {"feed": base64(items), "signature": base64(sign(items))}; `signer` null: no signature member.
std::string signedFeed(const std::string& itemsJson, const SigningKey* signer);

// A ZIP of `files` (relative name → content) written with `zip`; returns its bytes.
std::string makeZip(const std::filesystem::path& workFolder,
                    const std::vector<std::pair<std::string, std::string>>& files);

// A ZIP of stored entries with exactly the names given (also names `zip` would refuse, such as
// "../x"), written from the published format: local headers, central directory, end record.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files);

// One release item of the feed: version, the version shown (empty: "0.0.<version>"), free-release
// flag, the archive's address, length and signature (empty: no signature member), architectures
// (empty: any).
struct TestRelease {
  std::string version = "3";
  std::string displayVersion;
  std::string freeRelease = "true";
  std::string archiveURL;
  std::uint64_t archiveLength = 0;
  std::string archiveSignature;
  std::vector<std::string> architectures;
};
std::string itemsJson(const std::vector<TestRelease>& releases);

// A feed and archive served on 127.0.0.1 with a QA build's configuration pointing at it.
struct LoopbackFeed {
  TlsTestServer server;
  SigningKey key;
  std::string archive;  // the release archive's bytes

  explicit LoopbackFeed(const std::filesystem::path& workFolder);
  update::UpdateSettings settings() const;
  // Serves one release of the archive at "/feed"; the archive signed by `archiveSigner` (null: no
  // signature) and the feed by `feedSigner`.
  void serve(const TestRelease& release, const SigningKey* feedSigner, const SigningKey* archiveSigner);
  // A release item describing this archive (address, length, signature by the feed's key).
  TestRelease release(std::string version = "3") const;
};

}  // namespace tarnwick::testing
