# Shared helpers of the cluster tests (sourced, not run).

# A port base whose 64 ports are all free, below the range of ephemeral
# ports; nothing when none is found.
free_port_block() {
  python3 -c '
import random, socket
def free(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()
for _ in range(200):
    base = random.randrange(20000, 32000, 100)
    if all(free(base + offset) for offset in range(64)):
        print(base)
        break'
}
