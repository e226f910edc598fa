#include "net/ws_session_write.hpp"

namespace kestrune::net {

template boost::asio::awaitable<void> WsSession<TlsWs>::write_loop();
template boost::asio::awaitable<boost::system::error_code> WsSession<TlsWs>::write(const WsFrame& frame);

}  // namespace kestrune::net
