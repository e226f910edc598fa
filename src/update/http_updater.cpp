/*
 * Runs an update in two awaitable steps. check() fetches the manifest and hands back a release
 * only when its version is above the running one; download_and_install() takes such a release,
 * streams its package into a PackageFile and then seals, verifies and renames it in one blocking
 * job. The factory parses the key and the current version first, so an updater exists only with
 * both readable. Failures travel as text in std::expected, and neither step changes a member.
 */
#include "update/http_updater.hpp"

#include <charconv>
#include <utility>

#include <fmt/format.h>

#include "net/http_client.hpp"
#include "net/runtime/blocking.hpp"
#include "update/minisign.hpp"
#include "update/package_file.hpp"
#include "update/semver.hpp"

namespace kestrune::update {
namespace {

constexpr auto manifest_timeout = std::chrono::seconds(30);
// The whole download; a slow line gets a long time, a stalled one ends.
constexpr auto package_timeout = std::chrono::hours(1);
constexpr int status_ok = 200;

// Gives nullopt when the header is missing, does not start with a digit or exceeds 64 bits, so an
// unknown total is reported as such and does not stop the download.
std::optional<std::uint64_t> content_length(const net::HttpResponse& head) {
  const auto text = head.header("content-length");
  std::uint64_t value = 0;
  if (!text || std::from_chars(text->data(), text->data() + text->size(), value).ec != std::errc()) {
    return std::nullopt;
  }
  return value;
}

std::string status_text(const net::HttpResponse& response) {
  return fmt::format("HTTP {} {}", response.status, response.reason);
}

// The order matters: sealing flushes and closes the file before it is read back for the check, and
// the rename comes last, so a package that fails the check never takes the executable's path. The
// caller removes the file on an error.
std::expected<void, std::string> verify_and_rename(PackageFile& package, const PublicKey& key,
                                                  const Signature& signature,
                                                  const std::filesystem::path& executable) {
  if (auto sealed = package.seal(); !sealed) {
    return sealed;
  }
  if (auto verified = verify_package(key, signature, package.path()); !verified) {
    return verified;
  }
  return package.install_over(executable);
}

class HttpUpdater final : public Updater {
public:
  HttpUpdater(UpdaterSettings settings, PublicKey key, Version current, std::shared_ptr<net::HttpClient> client)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)), client_(std::move(client)) {}

  // An empty optional is a success that means there is nothing newer; an error means the question
  // could not be answered.
  boost::asio::awaitable<std::expected<std::optional<Release>, std::string>> check() override {
    // Named: g++ 12 mishandles a temporary built inside a co_await expression.
    net::HttpRequest request{.url = settings_.manifest_url, .timeout = manifest_timeout};
    auto response = co_await client_->send(std::move(request));
    if (!response) {
      co_return std::unexpected(std::move(response.error()));
    }
    if (response->status != status_ok) {
      co_return std::unexpected(fmt::format("the update manifest answered {}", status_text(*response)));
    }
    auto release = read_manifest(response->body);
    if (!release) {
      co_return std::unexpected(std::move(release.error()));
    }
    // read_manifest() accepts any text as the version, so this is where a malformed one is
    // refused.
    const auto offered = parse_version(release->version);
    if (!offered) {
      co_return std::unexpected(fmt::format("the update manifest's {}", offered.error()));
    }
    // Equal and older versions are both passed over: with 1.4.0 running, a manifest with 1.4.0 or
    // 1.4.0-rc.1 offers nothing, while 1.4.1 is returned.
    if (compare_versions(*offered, current_) != std::strong_ordering::greater) {
      co_return std::nullopt;
    }
    co_return std::move(*release);
  }

  // The release is taken by value so that the coroutine frame owns it across suspensions. Members
  // are read again after the transfer, so the updater must outlive the task up to the start of the
  // blocking job, which carries its own copies.
  boost::asio::awaitable<std::expected<void, std::string>> download_and_install(
      Release release, PartReceived on_part, DownloadFinished on_finished) override {
    // Read before anything is created or fetched: a malformed signature then costs neither a
    // temporary file nor a download.
    const auto signature = read_signature(release.signature);
    if (!signature) {
      co_return std::unexpected(signature.error());
    }
    // From here on an early return also removes the temporary file, through the destructor of the
    // PackageFile held in this frame.
    auto created = PackageFile::create_beside(settings_.executable);
    if (!created) {
      co_return std::unexpected(std::move(created.error()));
    }
    // The part reader is called only while the transfer runs, which has ended when send() returns.
    PackageFile* file = &*created;
    net::HttpRequest request{
        .url = release.url,
        // The size in Content-Length is then the size of the bytes that arrive.
        .headers = {{"Accept-Encoding", "identity"}},
        .timeout = package_timeout,
        .max_body_bytes = max_package_bytes,
        .on_body_part = [file, on_part](std::string_view part,
                                        const net::HttpResponse& head) -> std::expected<void, std::string> {
          if (head.status != status_ok) {
            return {};  // an error page is no package: the status is reported below
          }
          if (auto written = file->append(part); !written) {
            return written;
          }
          // Called after the write, with the size of this part and not a running total, so
          // progress counts only bytes already handed to the file.
          on_part(part.size(), content_length(head));
          return {};
        }};
    auto response = co_await client_->send(std::move(request));
    if (!response) {
      // The client's fixed text for an oversized body is swapped for one that names the limit: 512
      // << 20 bytes shifted back by 20 gives "512 MiB".
      co_return std::unexpected(response.error() == net::response_too_large_text
                                    ? fmt::format("the package is larger than {} MiB", max_package_bytes >> 20)
                                    : std::move(response.error()));
    }
    if (response->status != status_ok) {
      co_return std::unexpected(fmt::format("the package download answered {}", status_text(*response)));
    }
    // Marks the end of the transfer only; the signature check and the rename are still to come and
    // can fail.
    on_finished();
    // Named: g++ 12 destroys a lambda temporary in a co_await expression twice. The job owns the package: it
    // runs to its end even when this task is aborted meanwhile.
    auto check_and_install = [package = std::move(*created), key = key_, signature = *signature,
                              executable = settings_.executable]() mutable -> std::expected<void, std::string> {
      auto installed = verify_and_rename(package, key, signature, executable);
      // Discarding inside the job means the file is gone before the caller sees the error.
      if (!installed) {
        package.discard();
      }
      return installed;
    };
    auto installed = co_await net::run_blocking(std::move(check_and_install));
    co_return installed;
  }

private:
  UpdaterSettings settings_;
  PublicKey key_;
  Version current_;
  std::shared_ptr<net::HttpClient> client_;
};

}  // namespace

// After construction the updater reads only the manifest address and the executable path from its
// copy of the settings; the key and the version are used in their parsed form.
std::expected<std::unique_ptr<Updater>, std::string> make_http_updater(const UpdaterSettings& settings,
                                                                       std::shared_ptr<net::HttpClient> client) {
  if (settings.public_key.empty()) {
    return std::unexpected(std::string("this build has no update key, so it cannot update itself"));
  }
  auto key = read_public_key(settings.public_key);
  if (!key) {
    return std::unexpected(std::move(key.error()));
  }
  auto current = parse_version(settings.current_version);
  if (!current) {
    return std::unexpected(std::move(current.error()));
  }
  return std::make_unique<HttpUpdater>(settings, *key, std::move(*current), std::move(client));
}

}  // namespace kestrune::update
