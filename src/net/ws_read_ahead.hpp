// Internal to net/: the layer beneath Beast's WebSocket stream. It reads the socket in big pieces but hands
// bytes up no further than the end of the current frame, so Beast never holds a byte of the next one. Whether
// the next frame is already whole in memory, and so can be read without waiting or a trip through the
// scheduler, is then known here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/teardown.hpp>
#include <boost/system/error_code.hpp>

#include "net/ws_frame_head.hpp"

namespace kestrune::net {

template <typename Next>
class WsReadAhead {
public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  template <typename... Args>
  explicit WsReadAhead(Args&&... args) : next_(std::forward<Args>(args)...) {}

  Next& next_layer() { return next_; }
  const Next& next_layer() const { return next_; }
  executor_type get_executor() noexcept { return next_.get_executor(); }

  // The next bytes are an HTTP response head (a client's handshake): hand up no further than its blank line.
  void expect_http_head() { in_http_head_ = true; }

  // Whether Beast can read the next piece of message data without touching the socket: the rest of the data
  // frame it is in, or the whole next frame when that is a data frame, is held here. An empty frame that is
  // not the last of its message is left out, as Beast reads on past it.
  bool holds_whole_data_frame() const {
    if (in_http_head_) {
      return false;
    }
    const auto held = buffer_.size();
    if (frame_left_ > 0) {
      return frame_is_data_ && frame_left_ <= held;
    }
    const auto head = read_ws_frame_head(static_cast<const unsigned char*>(buffer_.data().data()), held);
    return head && head->data && (head->payload_bytes > 0 || head->fin) &&
           head->payload_bytes <= held - head->head_bytes;
  }

  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers, boost::system::error_code& ec) {
    ec = {};
    if (boost::asio::buffer_size(buffers) == 0) {
      return 0;
    }
    while (!can_hand_up()) {
      buffer_.commit(next_.read_some(buffer_.prepare(read_ahead_bytes), ec));
      if (ec && !can_hand_up()) {
        return 0;
      }
    }
    ec = {};
    return hand_up(buffers);
  }

  template <typename Buffers>
  std::size_t read_some(const Buffers& buffers) {
    boost::system::error_code ec;
    const auto got = read_some(buffers, ec);
    if (ec) {
      throw boost::system::system_error(ec);
    }
    return got;
  }

  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        ReadOp<Buffers>{*this, buffers}, token, next_);
  }

  template <typename Buffers>
  std::size_t write_some(const Buffers& buffers, boost::system::error_code& ec) {
    return next_.write_some(buffers, ec);
  }
  template <typename Buffers>
  std::size_t write_some(const Buffers& buffers) {
    return next_.write_some(buffers);
  }
  // Every write of the stream's owner and of Beast itself (its keep-alive ping, its pong and close frames)
  // comes through here.
  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_compose<Token, void(boost::system::error_code, std::size_t)>(
        WriteOp<Buffers>{*this, buffers}, token, next_);
  }

  // Whether bytes are being written to the socket, by whichever operation.
  bool writing() const { return writes_in_flight_ > 0; }

private:
  // Big enough for hundreds of small frames per socket read.
  static constexpr std::size_t read_ahead_bytes = 64 * 1024;

  template <typename Buffers>
  struct ReadOp {
    enum class Step { start, reading, handed_up };
    WsReadAhead& stream;
    Buffers buffers;
    Step step = Step::start;
    std::size_t handed = 0;

    template <typename Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t got = 0) {
      switch (step) {
        case Step::start:
          if (boost::asio::buffer_size(buffers) == 0 || stream.can_hand_up()) {
            handed = boost::asio::buffer_size(buffers) == 0 ? 0 : stream.hand_up(buffers);
            step = Step::handed_up;
            boost::asio::post(std::move(self));  // a completion never runs inside its initiation
            return;
          }
          break;
        case Step::reading:
          stream.buffer_.commit(got);
          if (stream.can_hand_up()) {
            self.complete({}, stream.hand_up(buffers));
            return;
          }
          if (ec) {
            self.complete(ec, 0);
            return;
          }
          break;
        case Step::handed_up:
          self.complete({}, handed);
          return;
      }
      step = Step::reading;
      stream.next_.async_read_some(stream.buffer_.prepare(read_ahead_bytes), std::move(self));
    }
  };

  template <typename Buffers>
  struct WriteOp {
    WsReadAhead& stream;
    Buffers buffers;
    bool started = false;

    template <typename Self>
    void operator()(Self& self, boost::system::error_code ec = {}, std::size_t sent = 0) {
      if (!started) {
        started = true;
        ++stream.writes_in_flight_;
        stream.next_.async_write_some(buffers, std::move(self));
        return;
      }
      --stream.writes_in_flight_;
      self.complete(ec, sent);
    }
  };

  const unsigned char* held_bytes() const { return static_cast<const unsigned char*>(buffer_.data().data()); }

  // A frame's first byte goes up only with its whole head, so that its length is known here.
  bool can_hand_up() const {
    if (buffer_.size() == 0) {
      return false;
    }
    return in_http_head_ || frame_left_ > 0 || read_ws_frame_head(held_bytes(), buffer_.size()).has_value();
  }

  template <typename Buffers>
  std::size_t hand_up(const Buffers& buffers) {
    std::size_t limit = buffer_.size();
    if (in_http_head_) {
      limit = http_head_bytes(limit);
    } else {
      if (frame_left_ == 0) {
        const auto head = read_ws_frame_head(held_bytes(), buffer_.size());
        frame_left_ = head->head_bytes + head->payload_bytes;
        frame_is_data_ = head->data;
      }
      if (frame_left_ < limit) {
        limit = static_cast<std::size_t>(frame_left_);
      }
    }
    const auto handed = boost::asio::buffer_copy(buffers, boost::asio::buffer(buffer_.data(), limit));
    if (in_http_head_) {
      track_http_head(handed);
    } else {
      frame_left_ -= handed;
    }
    buffer_.consume(handed);
    return handed;
  }

  // Bytes held up to and with the blank line ending the head, or all of them while it has not come.
  std::size_t http_head_bytes(std::size_t held) const {
    std::size_t matched = head_end_matched_;
    for (std::size_t index = 0; index < held; ++index) {
      matched = next_head_match(matched, held_bytes()[index]);
      if (matched == head_end.size()) {
        return index + 1;
      }
    }
    return held;
  }

  void track_http_head(std::size_t handed) {
    for (std::size_t index = 0; index < handed; ++index) {
      head_end_matched_ = next_head_match(head_end_matched_, held_bytes()[index]);
      if (head_end_matched_ == head_end.size()) {
        in_http_head_ = false;
        head_end_matched_ = 0;
        return;
      }
    }
  }

  static std::size_t next_head_match(std::size_t matched, unsigned char byte) {
    if (byte == head_end[matched]) {
      return matched + 1;
    }
    return byte == head_end[0] ? 1 : 0;
  }

  static constexpr std::array<unsigned char, 4> head_end{'\r', '\n', '\r', '\n'};

  Next next_;
  boost::beast::flat_buffer buffer_;
  std::uint64_t frame_left_ = 0;  // bytes of the current frame not yet handed up
  bool frame_is_data_ = false;
  bool in_http_head_ = false;
  std::size_t head_end_matched_ = 0;  // bytes of "\r\n\r\n" seen at the end of what went up
  std::size_t writes_in_flight_ = 0;  // started and not yet completed
};

// Beast's closing handshake runs on the layer beneath.
template <typename Next, typename Handler>
void async_teardown(boost::beast::role_type role, WsReadAhead<Next>& stream, Handler&& handler) {
  using boost::beast::websocket::async_teardown;
  async_teardown(role, stream.next_layer(), std::forward<Handler>(handler));
}

// Only a failed read of a frame held here tears down without waiting: the socket is closed at once, so no
// thread blocks on a peer that may never answer.
template <typename Next>
void teardown(boost::beast::role_type, WsReadAhead<Next>& stream, boost::system::error_code& ec) {
  boost::beast::get_lowest_layer(stream).socket().close(ec);
}

}  // namespace kestrune::net
