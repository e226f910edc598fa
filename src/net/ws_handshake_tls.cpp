#include "net/ws_open.hpp"

namespace kestrune::net {

template boost::asio::awaitable<std::expected<void, std::string>> ws_handshake<TlsWs>(TlsWs& ws,
                                                                                   const WsTarget& target);

}  // namespace kestrune::net
