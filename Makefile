# Aliases for those who have make; ./run is the entry point and needs only bash.
.PHONY: run build test bench package clean

run:
	./run

build:
	./run build

test:
	./run test

bench:
	./run bench

package:
	./run package

clean:
	rm -rf $(or $(BUILD),build)
