// A one-way digest (SHA-256) for values that must be compared but never shown, such as the
// proxy password in the options signature of the process's Java VM.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::size_t SforceDigestBytes = 32;

void sforceSha256(const void* data, std::size_t n, unsigned char digest[SforceDigestBytes]);
