#include "multivariate/numeric/Ordixdyn2.h"

namespace Ordixdyn2 {

THugeDoubleArray::THugeDoubleArray(int numElements) : data_(static_cast<std::size_t>(numElements < 0 ? 0 : numElements), 0.0)
{
}

void THugeDoubleArray::ReSize(int numElements)
{
    if (numElements != NumElem()) data_.resize(static_cast<std::size_t>(numElements < 0 ? 0 : numElements), 0.0);
}

void THugeDoubleArray::Assign(const THugeDoubleArray& source)
{
    data_ = source.data_;
}

void THugeIntArray::ReSize(int numElements)
{
    if (numElements != NumElem()) data_.resize(static_cast<std::size_t>(numElements < 0 ? 0 : numElements), 0);
}

void THugeIntArray::Assign(const THugeIntArray& source)
{
    data_ = source.data_;
}

}  // namespace Ordixdyn2
