#include "engine/audio/wavwriter.h"

#include "core/l10n.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace tavren {

static_assert(std::endian::native == std::endian::little,
              "WAV samples are written in the machine's byte order");

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint16_t kFormatIeeeFloat = 3;

Error fileError(std::string code, int error) {
    return Error::make(
        "AudioFileError", std::move(code),
        L10n::formattedString(l10nKey("audioFile.writeFailed"), {std::strerror(error)}));
}

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

bool writeAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool pwriteAll(int fd, const void* data, std::size_t size, off_t offset) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

} // namespace

Result<std::unique_ptr<WavWriter>> WavWriter::create(const std::filesystem::path& path,
                                                     std::uint32_t sampleRate,
                                                     std::uint32_t channels) {
    if (sampleRate == 0 || channels == 0 || channels > 0xFFFF / 4)
        return fileError("invalidFormat", EINVAL);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fileError("createFailed", errno);
    std::array<std::uint8_t, kHeaderBytes> header{};
    std::memcpy(header.data(), "RIFF", 4);
    put32(header.data() + 4, 0);
    std::memcpy(header.data() + 8, "WAVEfmt ", 8);
    put32(header.data() + 16, 16);
    put16(header.data() + 20, kFormatIeeeFloat);
    put16(header.data() + 22, static_cast<std::uint16_t>(channels));
    put32(header.data() + 24, sampleRate);
    put32(header.data() + 28, sampleRate * channels * 4);
    put16(header.data() + 32, static_cast<std::uint16_t>(channels * 4));
    put16(header.data() + 34, 32);
    std::memcpy(header.data() + 36, "data", 4);
    put32(header.data() + 40, 0);
    if (!writeAll(fd, header.data(), header.size())) {
        const int error = errno;
        ::close(fd);
        ::unlink(path.c_str());
        return fileError("writeFailed", error);
    }
    return std::unique_ptr<WavWriter>(new WavWriter(fd, sampleRate, channels));
}

WavWriter::~WavWriter() {
    (void)finish();
}

Status WavWriter::append(const float* interleaved, std::size_t frames) {
    if (m_fd < 0)
        return fileError("closed", EBADF);
    if (frames > maxFrames() - m_frames)
        return fileError("tooLong", EFBIG);
    if (!writeAll(m_fd, interleaved, frames * m_channels * sizeof(float))) {
        // A partial write leaves a torn frame; step back to the last whole one.
        const int error = errno;
        const off_t whole = off_t(kHeaderBytes + m_frames * m_channels * 4);
        if (::ftruncate(m_fd, whole) == 0)
            ::lseek(m_fd, whole, SEEK_SET);
        return fileError("writeFailed", error);
    }
    m_frames += frames;
    return {};
}

Status WavWriter::finish() {
    if (m_fd < 0)
        return {};
    const std::uint64_t dataBytes = m_frames * m_channels * 4;
    std::uint8_t size[4];
    bool ok = true;
    put32(size, static_cast<std::uint32_t>(36 + dataBytes));
    ok = ok && pwriteAll(m_fd, size, 4, 4);
    put32(size, static_cast<std::uint32_t>(dataBytes));
    ok = ok && pwriteAll(m_fd, size, 4, 40);
    const int error = errno;
    const bool closed = ::close(m_fd) == 0;
    m_fd = -1;
    if (!ok || !closed)
        return fileError("writeFailed", ok ? errno : error);
    return {};
}

} // namespace tavren
