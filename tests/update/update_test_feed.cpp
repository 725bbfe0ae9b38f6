/*
 * Makes signed update feeds and ZIP archives at test time and puts them on the loopback server.
 * LoopbackFeed zips a small program tree once and keeps the bytes; release() describes those
 * bytes, and serve() signs them with the keys it is given, wraps the item list in an envelope and
 * routes feed and archive. Signatures cover the raw bytes, before Base64. settings() hands out the
 * feed's own public key, so a test gets a bad signature by passing serve() another key or null.
 */
#include "update_test_feed.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "run_tool.h"
#include "update/signature.h"

namespace tarnwick::testing {
namespace {

std::string base64(std::span<const std::uint8_t> bytes) { return update::encodeBase64(bytes); }
std::string base64(std::string_view text) {
  return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

SigningKey::SigningKey() {
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  // The order matters: the context must exist and be initialised for key generation first. A null
  // key makes EVP_PKEY_keygen allocate one.
  if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &key) != 1) {
    throw std::runtime_error("cannot make an Ed25519 key");
  }
  EVP_PKEY_CTX_free(context);
  // This object owns the key from here until the destructor frees it; copying is deleted so that
  // it is freed once.
  key_ = key;
}

SigningKey::~SigningKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(key_)); }

std::string SigningKey::publicKeyBase64() const {
  std::uint8_t raw[32];
  // Goes in as the room in the buffer and comes out as the bytes written: 32 for Ed25519, so 44
  // characters of Base64.
  std::size_t size = sizeof raw;
  EVP_PKEY_get_raw_public_key(static_cast<EVP_PKEY*>(key_), raw, &size);
  return base64(std::span<const std::uint8_t>(raw, size));
}

std::vector<std::uint8_t> SigningKey::sign(std::string_view message) const {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  std::vector<std::uint8_t> signature(64);
  std::size_t size = signature.size();
  // The digest stays null because Ed25519 hashes inside the signature scheme; it also needs the
  // one-shot EVP_DigestSign, not a series of updates.
  EVP_DigestSignInit(context, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(key_));
  EVP_DigestSign(context, signature.data(), &size, reinterpret_cast<const std::uint8_t*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(context);
  return signature;
}

std::string SigningKey::signBase64(std::string_view message) const { return base64(sign(message)); }

std::string signedFeed(const std::string& items, const SigningKey* signer) {
  nlohmann::ordered_json envelope;
  // The signature is made over the items text itself, so a reader has to decode this member before
  // verifying.
  envelope["feed"] = base64(items);
  if (signer) envelope["signature"] = signer->signBase64(items);
  return envelope.dump();
}

std::string makeZip(const std::filesystem::path& work,
                    const std::vector<std::pair<std::string, std::string>>& files) {
  const auto tree = work / "zip-tree";
  std::filesystem::create_directories(tree);
  std::vector<std::string> argv = {"zip", "-q", "-X", (work / "release.zip").string()};
  for (const auto& [name, content] : files) {
    std::filesystem::create_directories((tree / name).parent_path());
    // The temporary stream closes at the end of this statement, so the content is on disk before
    // zip reads it.
    std::ofstream(tree / name, std::ios::binary) << content;
    argv.push_back(name);
  }
  // zip adds to an archive that already exists, so entries of an earlier call would survive
  // without this.
  std::filesystem::remove(work / "release.zip");
  if (runTool(argv, tree).exitCode != 0) throw std::runtime_error("zip failed");
  std::ifstream in(work / "release.zip", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
// Little-endian, low half first: 0x04034b50 is written as 50 4B 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
}  // namespace

std::string storedZip(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out, central;
  for (const auto& [name, content] : files) {
    const auto crc = static_cast<std::uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    // Taken before the local header is written, since the directory must point at its first byte.
    // After "share/a.txt" holding "a", the next entry starts at 30 + 11 + 1 = 42.
    const auto offset = static_cast<std::uint32_t>(out.size());
    put32(out, 0x04034b50);
    put16(out, 20), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
    // Stored entries are not compressed, so both size fields hold the content's length.
    put32(out, crc), put32(out, static_cast<std::uint32_t>(content.size())),
        put32(out, static_cast<std::uint32_t>(content.size()));
    put16(out, static_cast<std::uint32_t>(name.size())), put16(out, 0);
    out += name;
    out += content;
    put32(central, 0x02014b50);
    put16(central, 20), put16(central, 20), put16(central, 0), put16(central, 0), put16(central, 0),
        put16(central, 0);
    put32(central, crc), put32(central, static_cast<std::uint32_t>(content.size())),
        put32(central, static_cast<std::uint32_t>(content.size()));
    put16(central, static_cast<std::uint32_t>(name.size())), put16(central, 0), put16(central, 0),
        put16(central, 0), put16(central, 0);
    put32(central, 0), put32(central, offset);
    central += name;
  }
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out += central;
  put32(out, 0x06054b50);
  put16(out, 0), put16(out, 0), put16(out, static_cast<std::uint32_t>(files.size())),
      put16(out, static_cast<std::uint32_t>(files.size()));
  put32(out, static_cast<std::uint32_t>(central.size())), put32(out, centralOffset), put16(out, 0);
  return out;
}

std::string itemsJson(const std::vector<TestRelease>& releases) {
  nlohmann::ordered_json items = nlohmann::ordered_json::array();
  for (const TestRelease& r : releases) {
    nlohmann::ordered_json item;
    item["version"] = r.version;
    item["displayVersion"] = r.displayVersion.empty() ? "0.0." + r.version : r.displayVersion;
    // The inner pair makes this an object with one member. The flag goes out as a string, so a
    // test can send "TRUE" or "yes".
    item["properties"] = {{"tarnwickFreeRelease", r.freeRelease}};
    nlohmann::ordered_json archive;
    archive["url"] = r.archiveURL;
    archive["length"] = r.archiveLength;
    if (!r.archiveSignature.empty()) archive["signature"] = r.archiveSignature;
    item["archive"] = archive;
    if (!r.architectures.empty()) item["architectures"] = r.architectures;
    items.push_back(item);
  }
  return nlohmann::ordered_json{{"items", items}}.dump();
}

LoopbackFeed::LoopbackFeed(const std::filesystem::path& work)
    : archive(makeZip(
          work, {{"bin/tarnwick", "#!/bin/sh\necho new\n"}, {"share/tarnwick/notes.txt", "release 3\n"}})) {}

update::UpdateSettings LoopbackFeed::settings() const { return {server.url("/feed"), key.publicKeyBase64()}; }

TestRelease LoopbackFeed::release(std::string version) const {
  TestRelease r;
  r.version = std::move(version);
  // Reads r.version because the parameter has been moved from.
  r.archiveURL = server.url("/tarnwick-" + r.version + ".zip");
  r.archiveLength = archive.size();
  r.archiveSignature = key.signBase64(archive);
  return r;
}

void LoopbackFeed::serve(const TestRelease& release, const SigningKey* feedSigner,
                         const SigningKey* archiveSigner) {
  TestRelease item = release;
  // Replaces whatever signature the caller's release carried; its length and address are served as
  // given.
  item.archiveSignature = archiveSigner ? archiveSigner->signBase64(archive) : std::string();
  server.route("/feed", TlsReply::ok(signedFeed(itemsJson({item}), feedSigner)));
  server.route("/tarnwick-" + release.version + ".zip", TlsReply::ok(archive));
}

}  // namespace tarnwick::testing
