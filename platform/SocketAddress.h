#pragma once
// The IPv4 socket address as Winsock gives it to the program: sockaddr_in
// with sin_family, sin_port and sin_addr.s_addr, AF_INET, and htons/ntohs
// for the byte order of ports. Code outside the platform includes this in
// place of the system's socket headers.
#include <arpa/inet.h>
#include <netinet/in.h>
