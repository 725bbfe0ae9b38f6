// Whole-file reads and writes for tests, and the location of committed fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::testing {

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::filesystem::path& path, std::string_view text);

// tests/data/<name>: small committed fixtures.
std::filesystem::path fixture(const std::filesystem::path& name);

// The dictd dictionaries (.index files) that the packages of scripts/install-deps.sh install in
// /usr/share/dictd, by name and in name order, those present: a test that wants many real
// dictionaries takes these, never whatever else the folder holds on a machine.
std::vector<std::filesystem::path> debianDictdIndexes();
// The StarDict dictionaries (.ifo files) of those packages in /usr/share/stardict/dic, likewise.
std::vector<std::filesystem::path> debianStarDictIfos();

}  // namespace tarnwick::testing
