// The local web service on a fixed port, as scripts/run starts it on 3000:
// a connection that another server left in TIME-WAIT there does not stop it,
// and a port that another service already listens on is not shared.
#include "server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

int loopback_socket() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    return fd;
}

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Another server, with the address reuse that most set (Node's and Python's
// HTTP servers do), that closes its side of one connection first: the port
// is left with a connection in TIME-WAIT. Returns the port.
int port_left_in_time_wait() {
    int listener = loopback_socket();
    int yes = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = loopback(0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0) {
        throw std::runtime_error("cannot listen");
    }
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int client = loopback_socket();
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot connect");
    }
    int accepted = accept(listener, nullptr, nullptr);
    close(accepted);  // the server closes first: its side waits in TIME-WAIT
    char byte;
    EXPECT_EQ(read(client, &byte, 1), 0);
    close(client);
    close(listener);
    return ntohs(address.sin_port);
}

web_double::Options on_port(int port) {
    web_double::Options options;
    options.host = "127.0.0.1";
    options.port = port;
    return options;
}

TEST(WebServicePort, StartsOnAPortWithAConnectionInTimeWait) {
    int port = port_left_in_time_wait();
    std::unique_ptr<web_double::Server> server;
    ASSERT_NO_THROW(server = std::make_unique<web_double::Server>(on_port(port)));
    EXPECT_EQ(server->port(), port);
}

TEST(WebServicePort, ASecondServiceOnAServedPortFailsInsteadOfSharingIt) {
    web_double::Server first(on_port(0));
    EXPECT_THROW(web_double::Server second(on_port(first.port())), std::runtime_error);
}

}  // namespace
