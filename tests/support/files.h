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

}  // namespace tarnwick::testing
