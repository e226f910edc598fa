#include "net/ws_session_read.hpp"

namespace kestrune::net {

template boost::asio::awaitable<void> WsSession<TlsWs>::read_loop();
template boost::asio::awaitable<void> WsSession<TlsWs>::send_end();

}  // namespace kestrune::net
