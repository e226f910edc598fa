// The reader and the writer are instantiated in ws_session_tls_read.cpp and ws_session_tls_write.cpp.
#include "net/ws_session_body.hpp"

namespace kestrune::net {

template class WsSession<TlsWs>;

}  // namespace kestrune::net
