// Asio and Beast are compiled once here (separate compilation) so that no other file pays for their bodies.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
