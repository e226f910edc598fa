#include "net/ws_session_read.hpp"
#include "net/ws_session_write.hpp"

namespace kestrune::net {

template class WsSession<PlainWs>;

}  // namespace kestrune::net
