import { describe, expect, it } from "vitest";
import { productName } from "./product";

describe("product identity", () => {
  it("names the product as the program does", () => {
    expect(productName).toBe("PelliMoor");
  });
});
