# example target
