# shellcheck shell=sh disable=SC2034 # the variables are for the scripts that source this one
# The cases the kernel test runs on each register line, in this order, one
# driver run each: name|command line. Read by the guest (busybox sh) and by
# the host's check (bash).
#
# The register's side answers the transmissions of all runs of a line in
# turn, with the simulator's script below:
#   text     NAK, NAK, ESC                   (nak:2)
#   closing  seven NAKs                      (the first seven of nak:7)
#   article  ESC                             (the ESC that ends nak:7)
#   silence  nothing                         (silent)
#   burst    NAK and ESC in one go, then ESC (burst:151B,esc)
#   break    a break, then ESC               (break:1B)
#   refused  nothing reaches the line; any transmission past these gets
#            no answer (the last silent)
kernel_cases='text|2;2;1;Thank you
closing|0;2;1;1;20;3
article|1;2;1;133;22;Coca cola;5;2.25;0;3;1;1;1
silence|2;2;1;Thank you
burst|1;2;1;133;22;Coca cola;5;2.25;0;3;1;1;1
break|2;2;1;Thank you
refused|1;2;1;133;22;Coca cola;5;2,25;0;3;1;1;1'
# The network case (the host's driver over RFC 2217 through the guest's
# ser2net on ttyS1) comes after ttyS1's own cases: its article gets the ESC
# before the last silent, two seconds late, so that the guest reads the
# modem lines while the driver holds the connection.
network_command='1;2;1;133;22;Coca cola;5;2.25;0;3;1;1;1'
kernel_answers='nak:2,nak:7,silent,burst:151B,esc,break:1B,delay:2000,silent'
