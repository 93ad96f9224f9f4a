# Aliases for those who have make; ./run is the entry point and needs only bash.
.PHONY: run build test bench clean

run:
	./run

build:
	./run build

test:
	./run test

bench:
	./run bench

clean:
	rm -rf $(or $(BUILD),build)
